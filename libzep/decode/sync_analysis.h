// SPDX-License-Identifier: MIT
// What a tree's codes promise to a decoder that starts in the middle of the
// stream. A decoder started at an arbitrary bit decodes garbage at first;
// it is back on the true codes once it ends a code exactly where a true
// code ends (the two are in step from there on, since decoding from a code
// boundary is deterministic). Whether that can happen at all depends on the
// tree alone: when every code length is a multiple of some g > 1, only
// starts on a true boundary's residue modulo g can ever fall in step, and
// some trees keep a wrongly started decoder out of step forever whatever
// the data. The analysis follows pairs of decoder states (the true decoder's
// node, the stray decoder's node) under every next bit.
#pragma once

#include "decode/decode_table.h"

namespace zep {

struct SyncAnalysis {
  // Every inner node has both children and there are two leaves at least:
  // every bit string decodes, and no code is one bit of a one-value tree.
  bool complete = false;
  int minCodeLength = 0;
  int maxCodeLength = 0;
  // The greatest common divisor of all code lengths: every code boundary
  // lies on the first code's bit plus a multiple of it.
  int codeLengthStep = 1;
  // From every pair of states a decoder started on the right residue can be
  // in, some continuation of the stream brings the two in step. When false,
  // a decoder started on a wrong boundary can stay out of step for ever.
  bool stepAlwaysReachable = false;

  // Whether chunks of the stream can be decoded apart and joined where
  // their decoders fall in step.
  bool allowsChunkDecoding() const { return complete && stepAlwaysReachable && maxCodeLength <= MAX_CODE_BITS; }
};

// For a checked tree (every walk ends at a leaf or an absent child).
SyncAnalysis analyseSync(const DecodeTreeView& tree);

}  // namespace zep
