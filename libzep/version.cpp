// The library's version, the project's.
#include "zep/zep.h"

namespace zep {

std::string_view version() { return ZEP_VERSION_TEXT; }

}  // namespace zep
