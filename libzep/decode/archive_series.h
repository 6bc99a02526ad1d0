// SPDX-License-Identifier: MIT
// Archives that follow one another in one stream, as `cat a.zep b.zep`
// makes them: each is restored in turn into the one output, from exactly the
// byte after the one before it. After the last archive, bytes that begin no
// archive (no header and tree records that pass the checks) are counted and
// left alone; an archive whose header and tree pass but whose codes do not
// is a damaged archive, and its fault ends the run.
#pragma once

#include "decode/windowed_decoding.h"
#include "common/file.h"
#include "common/pass_control.h"
#include "common/results.h"

namespace zep {

// Restores the archives `stream` holds from its current position to its
// end into `restored`; `found` says what was found, also on a fault (the
// archives restored before it). The first archive's faults are the
// stream's: bytes that are no archive at all are refused as restoreFile
// refuses them. `streamBytes` is the stream's length from its position, or
// 0 when it cannot be known (a pipe): known, it holds each archive to the
// bytes left for it as a single archive is held to its file's length, and a
// header that announces more codes than they can hold is CUT_OFF before its
// codes are decoded. The observer hears the bytes of all archives so far.
Result restoreSeries(ByteSource& stream, std::int64_t streamBytes, ByteSink& restored, const PassControl& control,
                     ArchiveSeries& found, const DecodeSettings& settings = {});

}  // namespace zep
