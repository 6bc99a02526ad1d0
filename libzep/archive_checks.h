// What makes a file fit to be restored. An archive carries no signature, so a
// damaged archive or some other file is told apart only by what it claims:
// the header's values, the shape of the tree records and, while decoding,
// codes that lead nowhere or run past the end of the file. Everything here is
// checked before the file's name is given to the restored bytes, so such a
// file is never replaced.
#pragma once

#include "libzep/archive_format.h"
#include "libzep/tree_reader.h"

namespace zep {

// originalSize at least 1, lastNode 1..MAX_LAST_NODE, rootNode 0..lastNode.
Fault checkHeader(const ArchiveHeader& header);

// After readTree over a checked header: every child index within
// 0..lastNode, the root an inner record, and every record reached from the
// root exactly once (so there is no cycle and no record outside the tree). A
// walk over a checked tree reaches a leaf within lastNode steps or meets an
// absent child.
Fault checkTree(const DecodeTree& tree, const ArchiveHeader& header);

}  // namespace zep
