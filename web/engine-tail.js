// SPDX-License-Identifier: MIT
return createZepModule;
}
