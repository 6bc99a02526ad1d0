// SPDX-License-Identifier: MIT
// Opens the function whose text becomes the worker: the module's glue and
// its WebAssembly (inline) inside it, closed by engine-tail.js.
function zepEngine() {
