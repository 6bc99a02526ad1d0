// SPDX-License-Identifier: MIT
// What makes a file fit to be restored. An archive carries no signature, so a
// damaged archive or some other file is told apart only by what it claims:
// the header's values, the shape of the tree records and, while decoding,
// codes that lead nowhere or run past the end of the file. Everything here is
// checked before the file's name is given to the restored bytes, so such a
// file is never replaced.
#pragma once

#include <cstdint>

#include "format/archive_format.h"
#include "format/tree_reader.h"

namespace zep {

// originalSize at least 1, lastNode 1..MAX_LAST_NODE, rootNode 0..lastNode.
Fault checkHeader(const ArchiveHeader& header);

// After readTree over a checked header: every child index within
// 0..lastNode, the root an inner record, and every record reached from the
// root exactly once (so there is no cycle and no record outside the tree). A
// walk over a checked tree reaches a leaf within lastNode steps or meets an
// absent child.
Fault checkTree(const DecodeTree& tree, const ArchiveHeader& header);

// The bits of the records of a checked tree, and its shortest code.
std::uint64_t treeRecordBits(const DecodeTree& tree, const ArchiveHeader& header);
int shortestCodeBits(const DecodeTree& tree, const ArchiveHeader& header);

// After checkTree, when the archive's whole length is known: every byte to
// restore takes at least the shortest code, so an archive whose bits after
// the header cannot hold the records and originalSize such codes ends before
// its last code (CUT_OFF). This is what the decoding would find at the end
// of the file, found before any room for the restored bytes is taken. Only
// the codes' own bits count: the completion bits after the last code are
// not needed to restore it.
Fault checkLength(const DecodeTree& tree, const ArchiveHeader& header, std::int64_t archiveBytes);

}  // namespace zep
