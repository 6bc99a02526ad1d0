// SPDX-License-Identifier: MIT
// The C calls that work piece by piece or into the caller's room: the
// stream decoder restores every archive, sound or damaged, as the whole
// restore does, fed in pieces of any size into room of any size, and stops
// on an archive's last byte; the two-pass encoder writes zep-up's archive;
// the caller-buffer calls never write past their capacity and name the room
// they need; the restored-size limit, shared cancellation and the checks of
// the caller's structs hold for every call.
#include <fcntl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/archive_builder.h"
#include "tests/support/archive_edits.h"
#include "tests/support/damaged_archives.h"
#include "tests/support/inputs.h"
#include "tests/support/test_files.h"
#include "tests/support/test_pipe.h"
#include "zep/zep.hpp"

namespace zep {
namespace {

using test::Bytes;

using test::SampleInput;

// Throws instead of using a gtest assertion: ASSERT_* can only stand in a function that returns
// void, and this one hands back the archive. A sample that cannot be compressed so ends the test
// at once rather than running it on an empty archive.
Bytes compressed(const Bytes& input) {
  Bytes archive;
  if (!compressBuffer(input, archive)) throw std::runtime_error("cannot compress the sample");
  return archive;
}

// What the stream decoder made of `stream`, fed `piece` bytes at a time into
// `room` bytes of output at a time; the input ends where the stream does.
struct Streamed {
  // The code of the last decode call, or of the finish call where the input ran out before the
  // decoder was done.
  int fault = ZEP_OK;
  Bytes restored;
  std::size_t taken = 0;  // bytes of the stream the decoder took
  bool done = false;      // ZEP_STREAM_DONE was reached
  bool tookAllBeforeAsking = true;  // NEEDS_INPUT came only once all given bytes were taken
  // Filled only when `fault` is ZEP_OK; after a fault it is as constructed and tells nothing.
  Info info;
};

// The decoder is borrowed: the caller creates, resets and frees it, so it can still be asked about
// the archive after this returns. `in.src` stays at the start of the stream and only `in.size`
// grows. A 10-byte stream in pieces of 7 is offered as sizes 0, 7 and 10, and finish is called
// when the decoder asks for more after that.
Streamed streamed(zep_stream_decoder* decoder, const Bytes& stream, std::size_t piece, std::size_t room) {
  Streamed result;
  // Size 0: the first call has nothing to read, so it also holds the decoder to asking for input
  // rather than faulting on an empty buffer.
  zep_in_buffer in{sizeof in, stream.data(), 0, 0};
  Bytes out(room);
  // The cap ends the loop for a decoder that answers ZEP_OK without getting anywhere. The result
  // then has `done` false, which the tests that expect a restored archive check.
  for (int calls = 0; calls < 50'000'000; ++calls) {
    // A new buffer struct for each call, with pos 0, so that `output.pos` afterwards is the number
    // of bytes this one call restored.
    zep_out_buffer output{sizeof output, out.data(), out.size(), 0};
    int status = 0;
    result.fault = zep_stream_decode(decoder, &output, &in, &status);
    // Copied before the fault is looked at, so `restored` also holds what a failing call wrote.
    // The size limit test relies on this to show that nothing came out before the refusal.
    result.restored.insert(result.restored.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(output.pos));
    if (result.fault != ZEP_OK) break;
    if (status == ZEP_STREAM_DONE) {
      result.done = true;
      break;
    }
    // ZEP_STREAM_NEEDS_ROOM matches neither branch: the loop goes round with an emptied `out` and
    // the same input, of which `in.pos` marks the part already taken.
    if (status == ZEP_STREAM_NEEDS_INPUT) {
      if (in.pos != in.size) result.tookAllBeforeAsking = false;
      if (in.size == stream.size()) {
        // No pieces are left, so finish decides whether the stream may end here. `done` stays
        // false even if it answers ZEP_OK, as it does for an archive that lacks only its last
        // byte.
        result.fault = zep_stream_decoder_finish(decoder);
        break;
      }
      in.size = std::min(stream.size(), in.size + piece);
    }
  }
  result.taken = in.pos;
  if (result.fault == ZEP_OK) {
    // Asked for only after success, since the decoder may have nothing to tell after a fault.
    // EXPECT and not ASSERT, because the function returns a value.
    EXPECT_EQ(zep_stream_decoder_info(decoder, &result.info), ZEP_OK);
  }
  return result;
}

// Owns its decoder from creation to free, for the tests that need nothing from it afterwards. Null
// `options` means a run without any set.
Streamed streamed(const Bytes& stream, std::size_t piece, std::size_t room, const zep_options* options = nullptr) {
  zep_stream_decoder* decoder = zep_stream_decoder_create(options);
  EXPECT_NE(decoder, nullptr);
  Streamed result = streamed(decoder, stream, piece, room);
  zep_stream_decoder_free(decoder);
  return result;
}

// The pieces of input and of room the decoder is held to.
struct Feeding {
  std::size_t piece;
  std::size_t room;
};
// The first four vary the input against a room of 64 KiB. The last two make the room the narrow
// side, so that restored bytes must wait inside the decoder between calls. A piece of 1 << 30 is
// clipped to the stream's length, which hands over everything at once.
const Feeding FEEDINGS[] = {{1, 65536}, {7, 65536}, {4096, 65536}, {1 << 30, 65536}, {7, 1}, {4096, 13}};

std::string feedingName(const Feeding& feeding) {
  return "pieces of " + std::to_string(feeding.piece) + ", room of " + std::to_string(feeding.room);
}

TEST(StreamDecoder, RestoresEverySampleInPiecesOfAnySize) {
  for (const SampleInput& sample : test::sampleInputs()) {
    SCOPED_TRACE(sample.name);
    const Bytes archive = compressed(sample.input);
    Info whole;
    // The info read from the whole buffer is the reference for the figures the stream decoder
    // gathers piece by piece.
    ASSERT_TRUE(readArchiveInfo(archive, whole).ok());
    for (const Feeding& feeding : FEEDINGS) {
      // Only the feeding in single bytes is left out for large samples; the one with room for a
      // single byte still runs on them.
      if (feeding.piece == 1 && sample.input.size() > 100'000) continue;  // 1 is covered by the smaller ones
      SCOPED_TRACE(feedingName(feeding));
      const Streamed result = streamed(archive, feeding.piece, feeding.room);
      ASSERT_EQ(result.fault, ZEP_OK) << zep_fault_message(result.fault);
      EXPECT_TRUE(result.done);
      EXPECT_TRUE(result.tookAllBeforeAsking);
      EXPECT_TRUE(result.restored == sample.input);
      EXPECT_EQ(result.taken, archive.size());
      // Known once the last byte is taken: after a fault in the codes the same field is 0, as a
      // later test checks.
      EXPECT_EQ(result.info.archive_bytes, static_cast<std::int64_t>(archive.size()));
      EXPECT_EQ(result.info.original_size, whole.original_size);
      EXPECT_EQ(result.info.leaf_count, whole.leaf_count);
      EXPECT_EQ(result.info.tree_depth, whole.tree_depth);
      EXPECT_EQ(result.info.root_node, whole.root_node);
    }
  }
}

// Every damaged archive, and every cut of a small sound one: the fault the
// whole restore gives, from a buffer and from a pipe.
TEST(StreamDecoder, RefusesWhatTheWholeRestoreRefusesWithItsFault) {
  std::vector<std::pair<std::string, Bytes>> archives;
  for (const test::DamagedArchive& damage : test::damagedArchives()) archives.emplace_back(damage.name, damage.bytes);
  // A sample whose codes do not end on a byte boundary is needed here. If they did, the cut that
  // drops just the last byte would still restore, and the ASSERT_FALSE below would stop the test.
  const Bytes ten = compressed(test::bytesOf("aaaaabbc d"));
  // Runs from the empty archive up to one byte short of the whole, so each proper prefix is tried
  // and the sound archive itself is not.
  for (std::size_t length = 0; length < ten.size(); ++length) {
    archives.emplace_back("cut to " + std::to_string(length) + " bytes", test::cut(ten, length));
  }
  for (const auto& [name, bytes] : archives) {
    SCOPED_TRACE(name);
    Bytes restored;
    // The whole restore sets the fault that the pipe and every feeding must repeat, so no expected
    // code has to be written down for each damage.
    const Status whole = restoreBuffer(bytes, restored);
    ASSERT_FALSE(whole.ok());
    test::PipeEnds pipe = test::makePipe();
    // Small enough for the pipe's buffer: written at once, then closed.
    ASSERT_TRUE(pipe.writer.writeAll(bytes.data(), bytes.size()));
    // Without the close the reader would wait for further bytes instead of meeting the end of the
    // data, and the next line would not return.
    ASSERT_TRUE(pipe.writer.close());
    EXPECT_EQ(zep_test_fd(pipe.reader.fd(), nullptr, nullptr), whole.code);
    for (const Feeding& feeding : FEEDINGS) {
      SCOPED_TRACE(feedingName(feeding));
      const Streamed result = streamed(bytes, feeding.piece, feeding.room);
      EXPECT_EQ(result.fault, whole.code) << zep_fault_message(result.fault) << " for " << whole.message();
      // A fault must not come along with ZEP_STREAM_DONE, even where bytes were restored before
      // it.
      EXPECT_FALSE(result.done);
    }
  }
}

// What the header and records said stays known after a fault in the codes
// (a caller reports what it was restoring); before they passed there is
// nothing to tell.
TEST(StreamDecoder, TellsTheTreeItReadAfterAFaultInTheCodes) {
  // Counts the archives that reach the branch below, so that the test cannot pass without having
  // checked it.
  int codeFaults = 0;
  for (const test::DamagedArchive& damage : test::damagedArchives()) {
    SCOPED_TRACE(damage.name);
    zep_stream_decoder* decoder = zep_stream_decoder_create(nullptr);
    ASSERT_NE(decoder, nullptr);
    // Uses the overload that leaves the decoder alive, because the question to it comes after the
    // fault.
    const Streamed result = streamed(decoder, damage.bytes, 4096, 65536);
    Info info;
    const int told = zep_stream_decoder_info(decoder, &info);
    // Freed before the first ASSERT that follows, which would otherwise leave the function with
    // the decoder still allocated. The answers needed are already in `told` and `info`.
    zep_stream_decoder_free(decoder);
    ASSERT_NE(result.fault, ZEP_OK);
    if (result.fault == ZEP_FAULT_ABSENT_CHILD) {
      ++codeFaults;
      EXPECT_EQ(told, ZEP_OK);
      // The size is the header's first four bytes, lowest byte first: 0x10 0x27 0x00 0x00 gives 16
      // + 39 * 256 = 10,000. It is read from the damaged bytes themselves, so it holds for
      // whatever size the archive announces.
      EXPECT_EQ(info.original_size, static_cast<std::int64_t>(damage.bytes[0] | damage.bytes[1] << 8 |
                                                               damage.bytes[2] << 16 | damage.bytes[3] << 24));
      EXPECT_GE(info.leaf_count, 1);
      // The decoder did not reach the archive's end, so it has no length to report.
      EXPECT_EQ(info.archive_bytes, 0);
    } else if (result.fault != ZEP_FAULT_CUT_OFF) {
      // Cut archives are left out of this check because a cut can fall in the header, in the
      // records or in the codes, and the right answer differs between them.
      EXPECT_EQ(told, ZEP_FAULT_ARGUMENT) << zep_fault_message(result.fault);
    }
  }
  EXPECT_GE(codeFaults, 1) << "the damaged archives hold no fault in the codes any more";
}

// Joined archives and what follows the last: each archive is done on its
// last byte, what follows stays in the caller's buffer, and a decoder that
// is reset goes on from there.
TEST(StreamDecoder, StopsOnTheLastByteOfEachArchive) {
  std::vector<Bytes> inputs;
  Bytes joined;
  for (const SampleInput& sample : test::sampleInputs()) {
    inputs.push_back(sample.input);
    const Bytes archive = compressed(sample.input);
    joined.insert(joined.end(), archive.begin(), archive.end());
  }
  // Ordinary text after the last archive. The loop below runs once per sample, so it stops in
  // front of these bytes and no decoder is asked to read them as an archive.
  const Bytes trailing = test::bytesOf("no archive follows");
  joined.insert(joined.end(), trailing.begin(), trailing.end());
  // The last size offers everything at once, the hardest case: the decoder then sees all the
  // archives that follow and still has to stop after the first.
  for (const std::size_t piece : {std::size_t{7}, std::size_t{4096}, joined.size()}) {
    SCOPED_TRACE(piece);
    zep_stream_decoder* decoder = zep_stream_decoder_create(nullptr);
    ASSERT_NE(decoder, nullptr);
    std::size_t at = 0;
    for (const Bytes& input : inputs) {
      // A copy from `at` on, so that `result.taken` counts from this archive's first byte. Taking
      // one byte too many or too few would start the next archive in the wrong place and fail
      // there.
      const Bytes rest(joined.begin() + static_cast<std::ptrdiff_t>(at), joined.end());
      const Streamed result = streamed(decoder, rest, piece, 65536);
      ASSERT_EQ(result.fault, ZEP_OK) << zep_fault_message(result.fault);
      ASSERT_TRUE(result.done);
      EXPECT_TRUE(result.restored == input);
      // The info counts this archive alone, not all that the decoder has taken since it was
      // created.
      EXPECT_EQ(static_cast<std::int64_t>(result.taken), result.info.archive_bytes);
      at += result.taken;
      // A decoder that is done must be reset before it can take the next archive; `at` has already
      // moved past the one just restored.
      ASSERT_EQ(zep_stream_decoder_reset(decoder), ZEP_OK);
    }
    // What remains is exactly the trailing text, so the lengths taken add up to the sum of the
    // archives.
    EXPECT_EQ(Bytes(joined.begin() + static_cast<std::ptrdiff_t>(at), joined.end()), trailing);
    zep_stream_decoder_free(decoder);
  }
}

// One value only: every code is the bit 1, so that a few bytes of input
// restore many, and the input runs out long before the room does. 393,217
// bytes end one bit past a byte boundary; 393,219 end on one.
const Bytes ONE_BIT_CODES = Bytes(393'217, 0x7F);
// One bit each makes 49,152 * 8 + 3 bits of codes, the same remainder as the three-byte input
// further down. Both are asserted there to end on a byte boundary.
const Bytes ONE_BIT_CODES_ON_A_BYTE = Bytes(393'219, 0x7F);

// zstd's streaming loop, as its streaming_decompression.c example and most
// stream users write it: read a chunk of `inSize` bytes, and as long as
// some of it is left, decode into a fresh output buffer of `outSize`; at the
// end of the input, finish. It never looks at the status: it relies on the
// decoder to keep input back while restored bytes wait for room.
struct LoopRun {
  // The first fault of a decode call; it ends both loops.
  int fault = ZEP_OK;
  // Kept apart from `fault`, since finish is called after the loop whether or not a decode call
  // failed.
  int finished = ZEP_OK;
  // Recorded for the test only. No step of the loop depends on it, which is what the test is
  // about.
  int lastStatus = 0;
  Bytes restored;
};

// Each chunk is copied over the last one in the same buffer, so a decoder that still read from an
// earlier chunk would find other bytes there. The loop calls decode only while some of the chunk
// is left, so restored bytes held back after the last chunk was used up would be lost.
LoopRun zstdLoop(const Bytes& archive, std::size_t inSize, std::size_t outSize) {
  LoopRun run;
  zep_stream_decoder* decoder = zep_stream_decoder_create(nullptr);
  EXPECT_NE(decoder, nullptr);
  Bytes in(inSize);
  Bytes out(outSize);
  for (std::size_t read = 0; read < archive.size() && run.fault == ZEP_OK;) {
    const std::size_t got = std::min(inSize, archive.size() - read);
    std::memcpy(in.data(), archive.data() + read, got);
    read += got;
    zep_in_buffer input{sizeof input, in.data(), got, 0};
    while (input.pos < input.size) {
      zep_out_buffer output{sizeof output, out.data(), out.size(), 0};
      run.fault = zep_stream_decode(decoder, &output, &input, &run.lastStatus);
      // Leaves the inner loop only; the outer one ends on its own check of `run.fault`. What the
      // failing call restored is not kept.
      if (run.fault != ZEP_OK) break;
      run.restored.insert(run.restored.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(output.pos));
    }
  }
  run.finished = zep_stream_decoder_finish(decoder);
  zep_stream_decoder_free(decoder);
  return run;
}

TEST(StreamDecoder, TheLoopThatDecodesWhileInputIsLeftGetsEveryByte) {
  std::vector<SampleInput> cases = test::sampleInputs();
  cases.push_back({"393,217 one-bit codes", ONE_BIT_CODES});
  cases.push_back({"one-bit codes that end on a byte", ONE_BIT_CODES_ON_A_BYTE});
  // Used for both sides, which gives 16 pairings, from a byte in and a byte out to 128 KiB each
  // way.
  const std::size_t sizes[] = {1, 7, 4096, 128 * 1024};
  for (const SampleInput& sample : cases) {
    SCOPED_TRACE(sample.name);
    const Bytes archive = compressed(sample.input);
    for (const std::size_t inSize : sizes) {
      for (const std::size_t outSize : sizes) {
        // A call a byte: the smaller samples cover it.
        if (outSize == 1 && sample.input.size() > 100'000) continue;
        SCOPED_TRACE("in " + std::to_string(inSize) + ", out " + std::to_string(outSize));
        const LoopRun run = zstdLoop(archive, inSize, outSize);
        ASSERT_EQ(run.fault, ZEP_OK) << zep_fault_message(run.fault);
        EXPECT_EQ(run.finished, ZEP_OK) << zep_fault_message(run.finished);
        // The loop ended because its input was used up, and that must be the moment the decoder
        // was done as well.
        EXPECT_EQ(run.lastStatus, ZEP_STREAM_DONE);
        // The sizes are compared first, so that lost bytes show as two numbers before the contents
        // are looked at.
        ASSERT_EQ(run.restored.size(), sample.input.size());
        EXPECT_TRUE(run.restored == sample.input);
      }
    }
  }
}

// Restored bytes that wait for room are no cut archive: finish says so, and
// the decoder goes on as if it had not been asked. Cut archives are cut,
// whatever the room.
TEST(StreamDecoder, FinishTellsRestoredBytesWaitingFromACutArchive) {
  const Bytes archive = compressed(ONE_BIT_CODES);
  zep_stream_decoder* decoder = zep_stream_decoder_create(nullptr);
  ASSERT_NE(decoder, nullptr);
  // The sample restores to 393,217 bytes, which is three rooms of 131,072 and one byte more. The
  // whole archive fits in the input, so the room is what runs out.
  Bytes out(128 * 1024);
  zep_in_buffer in{sizeof in, archive.data(), archive.size(), 0};
  zep_out_buffer output{sizeof output, out.data(), out.size(), 0};
  int status = 0;
  ASSERT_EQ(zep_stream_decode(decoder, &output, &in, &status), ZEP_OK);
  EXPECT_EQ(status, ZEP_STREAM_NEEDS_ROOM);
  EXPECT_EQ(output.pos, out.size());
  EXPECT_EQ(in.pos, archive.size() - 1) << "the last byte is kept back while restored bytes wait";
  // Asked while bytes wait, finish answers with the room fault and must leave the decoder as it
  // was: the loop below goes on to the end with it.
  EXPECT_EQ(zep_stream_decoder_finish(decoder), ZEP_FAULT_DST_TOO_SMALL);
  zep_archive_end end{};
  // The caller states the size of its struct before the call; a size too small is refused as an
  // argument fault.
  end.struct_size = sizeof end;
  EXPECT_EQ(zep_stream_decoder_end(decoder, &end), ZEP_FAULT_ARGUMENT) << "not done yet";
  std::size_t restored = output.pos;
  // The same `in` is passed again each time with its pos unchanged. The byte held back is taken
  // only in the call that hands out the last restored bytes, and that call reports
  // ZEP_STREAM_DONE.
  while (status != ZEP_STREAM_DONE) {
    // Empties the room for the next call. Earlier contents are overwritten because only the number
    // of bytes is summed here; the loop test above compares the bytes themselves.
    output.pos = 0;
    ASSERT_EQ(zep_stream_decode(decoder, &output, &in, &status), ZEP_OK);
    restored += output.pos;
  }
  EXPECT_EQ(restored, ONE_BIT_CODES.size());
  EXPECT_EQ(in.pos, archive.size());
  EXPECT_EQ(zep_stream_decoder_finish(decoder), ZEP_OK);
  ASSERT_EQ(zep_stream_decoder_end(decoder, &end), ZEP_OK);
  EXPECT_EQ(end.input_bytes, static_cast<std::int64_t>(archive.size()));
  EXPECT_EQ(end.flags, 0u);

  // The first room needs several calls before the cut shows; the second holds the whole restored
  // input, so nothing has to wait.
  for (const std::size_t room : {std::size_t{128 * 1024}, ONE_BIT_CODES.size()}) {
    SCOPED_TRACE(room);
    // Two bytes and not one: an archive that lacks only its last byte may still hold every code,
    // and would then be no cut archive.
    const Bytes shorter = test::cut(archive, archive.size() - 2);
    // The first round resets a decoder that is done, the second one whose finish reported a cut
    // archive. Both must start afresh.
    ASSERT_EQ(zep_stream_decoder_reset(decoder), ZEP_OK);
    zep_in_buffer cutIn{sizeof cutIn, shorter.data(), shorter.size(), 0};
    Bytes cutOut(room);
    status = ZEP_STREAM_NEEDS_ROOM;
    // Starts as the answer that keeps the loop going, so that decode is called at least once.
    int finished = ZEP_FAULT_DST_TOO_SMALL;
    for (int calls = 0; finished == ZEP_FAULT_DST_TOO_SMALL && calls < 100; ++calls) {
      zep_out_buffer cutOutput{sizeof cutOutput, cutOut.data(), cutOut.size(), 0};
      ASSERT_EQ(zep_stream_decode(decoder, &cutOutput, &cutIn, &status), ZEP_OK);
      finished = zep_stream_decoder_finish(decoder);
      // Finish is asked after every call, and its answer must follow the status. While the room is
      // short it speaks of waiting bytes, and only when the decoder wants input that does not
      // exist does it call the archive cut.
      EXPECT_EQ(finished, status == ZEP_STREAM_NEEDS_ROOM ? ZEP_FAULT_DST_TOO_SMALL : ZEP_FAULT_CUT_OFF);
    }
    EXPECT_EQ(finished, ZEP_FAULT_CUT_OFF);
  }
  zep_stream_decoder_free(decoder);
}

// Where each archive ends, and an archive whose input ends right after its
// last code: every byte restored, the missing last byte told.
TEST(StreamDecoder, TellsWhereTheArchiveEndedAndAMissingLastByte) {
  // And a text whose codes happen to end on a byte: the first that restores
  // from all its archive but the last byte.
  Bytes text;
  // The end of the codes can fall on any of eight bit positions, so trying up to a hundred
  // neighbouring sizes should meet one that ends on a byte. The search stops at the first.
  for (std::size_t size = 5000; text.empty() && size < 5100; ++size) {
    const Bytes archive = compressed(test::text(size, 3));
    Bytes restored;
    // A restore that succeeds without the last byte shows that this byte held no part of a code.
    if (restoreBuffer(test::cut(archive, archive.size() - 1), restored).ok()) text = test::text(size, 3);
  }
  // Guards the search: with an empty text the loop below would fail on compressing nothing and
  // hide the reason.
  ASSERT_FALSE(text.empty());
  for (const Bytes& input : {Bytes{0x41, 0x41, 0x41}, ONE_BIT_CODES_ON_A_BYTE, text}) {
    const Bytes archive = compressed(input);
    SCOPED_TRACE(archive.size());
    ASSERT_EQ(archive.back(), 0x00) << "the codes end on a byte: a whole completion byte follows";
    for (const bool whole : {true, false}) {
      SCOPED_TRACE(whole ? "whole" : "without its last byte");
      const Bytes given = whole ? archive : test::cut(archive, archive.size() - 1);
      zep_stream_decoder* decoder = zep_stream_decoder_create(nullptr);
      ASSERT_NE(decoder, nullptr);
      const Streamed result = streamed(decoder, given, 4096, 65536);
      zep_archive_end end{};
      end.struct_size = sizeof end;
      // Asked before the decoder is freed, and kept so that the assertions can come after the
      // free.
      const int told = zep_stream_decoder_end(decoder, &end);
      zep_stream_decoder_free(decoder);
      ASSERT_EQ(result.fault, ZEP_OK) << zep_fault_message(result.fault);
      // Without its last byte the stream ends through finish, which accepts it, so the fault is
      // ZEP_OK although ZEP_STREAM_DONE was not reached.
      EXPECT_EQ(result.done, whole) << "done only once the last byte is taken";
      EXPECT_TRUE(result.restored == input);
      ASSERT_EQ(told, ZEP_OK);
      // Counts the bytes really taken, one less for the shortened archive, and not the length it
      // should have had.
      EXPECT_EQ(end.input_bytes, static_cast<std::int64_t>(given.size()));
      EXPECT_EQ(end.flags, whole ? 0u : ZEP_END_LACKS_LAST_BYTE);
    }
  }
}

// The sizes the decoder advises: all the input it takes at once, and room
// for every code that much input can hold.
TEST(StreamDecoder, AdvisedSizesTakeAFullInputInOneCall) {
  const std::size_t inSize = zep_stream_decoder_in_size();
  const std::size_t outSize = zep_stream_decoder_out_size();
  ASSERT_GT(inSize, 0u);
  // The densest codes there are: one bit each.
  const Bytes archive = compressed(Bytes(inSize * 8 * 3, 0x7F));
  zep_stream_decoder* decoder = zep_stream_decoder_create(nullptr);
  ASSERT_NE(decoder, nullptr);
  Bytes out(outSize);
  // Offers the decoder no more than the advised size at once.
  zep_in_buffer in{sizeof in, archive.data(), std::min(archive.size(), inSize), 0};
  std::size_t calls = 0;
  int status = 0;
  while (status != ZEP_STREAM_DONE && calls < 100) {
    zep_out_buffer output{sizeof output, out.data(), out.size(), 0};
    ASSERT_EQ(zep_stream_decode(decoder, &output, &in, &status), ZEP_OK);
    ++calls;
    // Moves the end of the input to `inSize` bytes past what was taken. Had the decoder left some
    // bytes, fewer new ones would be offered, and the count of calls below would show it.
    if (status == ZEP_STREAM_NEEDS_INPUT) in.size = std::min(archive.size(), in.pos + inSize);
    EXPECT_NE(status, ZEP_STREAM_NEEDS_ROOM) << "the advised room held back a restored byte at call " << calls;
  }
  EXPECT_EQ(status, ZEP_STREAM_DONE);
  // The codes alone fill three advised inputs. As long as the header and the tree's records add
  // less than one more, the quotient is 3: four calls can take everything, and five are allowed.
  EXPECT_LE(calls, archive.size() / inSize + 2) << "a call that did not take all its input";
  zep_stream_decoder_free(decoder);
}

TEST(StreamDecoder, RefusesAnArchiveOverTheLimitBeforeItsCodes) {
  const Bytes input = test::text(5000, 3);
  const Bytes archive = compressed(input);
  Options options;
  // One byte below the size the header announces.
  options.restoredLimit(4999);
  const Streamed over = streamed(archive, 4096, 65536, options.get());
  EXPECT_EQ(over.fault, ZEP_FAULT_SIZE_LIMIT);
  EXPECT_TRUE(over.restored.empty());
  // The decoder was offered up to 4096 bytes and still stopped after 8, so neither the records nor
  // the codes were looked at.
  EXPECT_EQ(over.taken, std::size_t{8}) << "refused on its header";
  // The limit is inclusive: an archive that restores to exactly that many bytes passes.
  options.restoredLimit(5000);
  const Streamed at = streamed(archive, 4096, 65536, options.get());
  EXPECT_EQ(at.fault, ZEP_OK);
  EXPECT_TRUE(at.restored == input);
}

// The progress callback hears the bytes restored so far once per call that
// restored some, ending on the whole; asking to stop ends that call.
TEST(StreamDecoder, TellsItsProgressAndStopsWhenAsked) {
  const Bytes input = test::text(50000, 4);
  const Bytes archive = compressed(input);
  struct Heard {
    // Every byte count the callback was told, in order, so that the whole course can be checked
    // after the run.
    std::vector<std::int64_t> figures;
    std::size_t stopAt = 0;  // 0: never
  };
  // Captures nothing, which lets it convert to the plain function pointer that the C call takes.
  // What it records goes through `user`.
  const auto tell = [](void* user, int stage, std::int64_t bytes, std::int64_t archiveBytes) -> int {
    auto* heard = static_cast<Heard*>(user);
    EXPECT_EQ(stage, ZEP_PROGRESS_RESTORED);
    EXPECT_EQ(archiveBytes, 0);
    heard->figures.push_back(bytes);
    // A result other than 0 asks the decoder to stop. The figure is added before the comparison,
    // so the size is at least 1 and a `stopAt` of 0 is not met.
    return heard->figures.size() == heard->stopAt ? 1 : 0;
  };
  for (const std::size_t stopAt : {std::size_t{0}, std::size_t{3}}) {
    SCOPED_TRACE(stopAt);
    Heard heard;
    heard.stopAt = stopAt;
    Options options;
    ASSERT_EQ(zep_options_set_progress(options.get(), tell, &heard), ZEP_OK);
    // A room of 4096 bytes spreads the 50,000 over at least 13 calls that restore something, so
    // stopping at the third falls well before the end.
    const Streamed result = streamed(archive, 4096, 4096, options.get());
    ASSERT_FALSE(heard.figures.empty());
    EXPECT_TRUE(std::is_sorted(heard.figures.begin(), heard.figures.end()));
    // Sorted and without equal neighbours: together the two checks say that the figures strictly
    // grow.
    EXPECT_EQ(std::adjacent_find(heard.figures.begin(), heard.figures.end()), heard.figures.end()) << "a figure twice";
    if (stopAt == 0) {
      EXPECT_EQ(result.fault, ZEP_OK);
      EXPECT_EQ(heard.figures.back(), static_cast<std::int64_t>(input.size()));
    } else {
      EXPECT_EQ(result.fault, ZEP_FAULT_CANCELLED);
      // The figure that asked for the stop is the last one heard; the callback is not called again
      // after it.
      EXPECT_EQ(heard.figures.size(), stopAt);
    }
  }
}

// The caller's two readings give zep-up's archive, whatever the pieces; a
// second reading that differs from the counts is refused.
TEST(Encoder, WritesZepUpsArchiveFromCountsAndPieces) {
  for (const SampleInput& sample : test::sampleInputs()) {
    SCOPED_TRACE(sample.name);
    const Bytes expected = compressed(sample.input);
    for (const Feeding& feeding : FEEDINGS) {
      if (feeding.piece == 1 && sample.input.size() > 100'000) continue;
      SCOPED_TRACE(feedingName(feeding));
      // Counted in steps of 1000 bytes whatever the feeding, so the first reading is cut up
      // differently from the second. Only the totals may matter.
      CountTable counts;
      for (std::size_t at = 0; at < sample.input.size(); at += 1000) {
        counts.add(ByteView(sample.input.data() + at, std::min<std::size_t>(1000, sample.input.size() - at)));
      }
      Encoder encoder;
      std::int64_t planned = 0;
      ASSERT_TRUE(encoder.begin(counts, &planned).ok());
      // The archive's length is known from the counts alone, before a byte is coded.
      EXPECT_EQ(planned, static_cast<std::int64_t>(expected.size()));
      Bytes archive;
      Bytes out(feeding.room);
      std::size_t given = 0;
      int status = ZEP_STREAM_NEEDS_INPUT;
      for (int calls = 0; status != ZEP_STREAM_DONE && calls < 10'000'000; ++calls) {
        // True only once earlier calls have taken the whole input, as `encode` moves `given`
        // forward itself. The end is therefore told in a call that brings no new bytes.
        const bool ended = given == sample.input.size();
        // The end of the offered bytes, measured from the start of the sample and not from
        // `given`. With 7 taken and pieces of 7 it is 14, and the encoder reads positions 7 to 13.
        const std::size_t size = std::min(sample.input.size(), given + feeding.piece);
        std::size_t outPos = 0;
        ASSERT_TRUE(encoder.encode(sample.input.data(), size, given, ended, out.data(), out.size(), outPos, status).ok());
        archive.insert(archive.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(outPos));
      }
      EXPECT_TRUE(archive == expected);
    }
  }
}

TEST(Encoder, RefusesInputsThatAreNotTheOnesCounted) {
  const Bytes input = test::text(20000, 5);
  CountTable counts;
  counts.add(input);
  // Codes a second reading against the counts of the first and returns the resulting fault. It
  // offers all the bytes first and tells the end in a second call, because a reading that is too
  // short can only be noticed at its end.
  const auto coded = [&](const Bytes& second) {
    Encoder encoder;
    EXPECT_TRUE(encoder.begin(counts).ok());
    // Far more room than 20,000 bytes need, so that neither call stops for want of room and
    // `outPos` simply runs on.
    Bytes out(1 << 20);
    std::size_t inPos = 0;
    std::size_t outPos = 0;
    int status = 0;
    Status done = encoder.encode(second.data(), second.size(), inPos, false, out.data(), out.size(), outPos, status);
    if (done) done = encoder.encode(nullptr, 0, inPos, true, out.data(), out.size(), outPos, status);
    return done.code;
  };
  Bytes oneMore = input;
  // The extra byte has a value that was counted and so has a code: only the number of bytes gives
  // the difference away.
  oneMore.push_back(input[0]);
  Bytes oneLess(input.begin(), input.end() - 1);
  Bytes swapped = input;
  swapped[100] = 0x01;  // a value that was never counted
  EXPECT_EQ(coded(input), ZEP_OK);
  EXPECT_EQ(coded(oneMore), ZEP_FAULT_INPUT_CHANGED);
  EXPECT_EQ(coded(oneLess), ZEP_FAULT_INPUT_CHANGED);
  EXPECT_EQ(coded(swapped), ZEP_FAULT_INPUT_CHANGED);
}

TEST(Encoder, CountsThatMakeNoArchiveAreRefused) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::uint64_t>> counts;
    int fault;
  };
  // Counts 1, 1, 2, 3, 5 and so on force the deepest tree for their number. The sum of the
  // smallest ones stays below all but one of the rest, so each joining adds a single leaf to the
  // same branch. With 43 values the two rarest end up 42 levels down, one more than the 41 bits
  // allowed.
  std::vector<std::pair<int, std::uint64_t>> fibonacci;
  std::uint64_t a = 1;
  std::uint64_t b = 1;
  for (int v = 0; v < 43; ++v) {
    fibonacci.emplace_back(v, a);
    const std::uint64_t next = a + b;
    a = b;
    b = next;
  }
  // Three counts of 2^62 add up to 3 * 2^62, which fits in 64 unsigned bits but not in a signed
  // 64-bit number, where the sum would turn negative and seem to be under the limit. The last case
  // is the counterpart to the second: exactly the limit is accepted.
  const std::vector<Case> cases = {
      {"nothing counted", {}, ZEP_FAULT_INPUT_EMPTY},
      {"one past the limit", {{65, static_cast<std::uint64_t>(ZEP_MAX_INPUT_BYTES) + 1}}, ZEP_FAULT_INPUT_TOO_LONG},
      {"sums past the limit", {{65, 1ULL << 62}, {66, 1ULL << 62}, {67, 1ULL << 62}}, ZEP_FAULT_INPUT_TOO_LONG},
      {"a 42-bit code", fibonacci, ZEP_FAULT_TREE_TOO_DEEP},
      {"at the limit", {{65, static_cast<std::uint64_t>(ZEP_MAX_INPUT_BYTES)}}, ZEP_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared anew for each case, so that no count of the case before is left in the table.
    std::uint64_t counts[256] = {};
    for (const auto& [value, count] : c.counts) counts[value] = count;
    zep_encoder* encoder = nullptr;
    EXPECT_EQ(zep_encoder_create(counts, nullptr, &encoder, nullptr), c.fault);
    // An encoder is handed out exactly when the call succeeds. After a fault the pointer is still
    // null, and freeing it below does nothing.
    EXPECT_EQ(encoder != nullptr, c.fault == ZEP_OK);
    zep_encoder_free(encoder);
  }
}

// Room one byte short is refused with the room needed named, and no byte
// past the capacity is touched; the exact room suffices.
TEST(CallerBuffers, NameTheRoomTheyNeedAndNeverWritePastIt) {
  // Fills the buffer before each call, so that a byte written where none belongs shows as a
  // change.
  constexpr std::uint8_t GUARD = 0xA5;
  for (const SampleInput& sample : test::sampleInputs()) {
    SCOPED_TRACE(sample.name);
    const Bytes archive = compressed(sample.input);
    EXPECT_GE(zep_compress_bound(sample.input.size()), archive.size());
    // Both calls share one signature, so a single table drives the two directions: compressing
    // gives the archive, decompressing gives the sample back.
    struct Way {
      const char* name;
      const Bytes& from;
      const Bytes& gives;
      int (*call)(const void*, size_t, void*, size_t, size_t*, const zep_options*);
    };
    for (const Way& way : {Way{"compress", sample.input, archive, &zep_compress},
                           Way{"decompress", archive, sample.input, &zep_decompress}}) {
      SCOPED_TRACE(way.name);
      // No room, one byte short, and exactly enough. The middle one needs a sample that is not
      // empty, since 0 - 1 would wrap; `compressed` already throws on an empty one. For a single
      // restored byte the first two are the same.
      for (const std::size_t capacity : {std::size_t{0}, way.gives.size() - 1, way.gives.size()}) {
        SCOPED_TRACE(capacity);
        // The 64 bytes past the capacity belong to the test, so an overrun lands in them and is
        // found. They also give the call a real pointer when the capacity is 0.
        Bytes room(capacity + 64, GUARD);
        std::size_t size = 0;
        const int fault = way.call(way.from.data(), way.from.size(), room.data(), capacity, &size, nullptr);
        // The size is told both ways: as the room needed when the call refuses, and as the bytes
        // written when it succeeds.
        EXPECT_EQ(size, way.gives.size());
        EXPECT_TRUE(std::all_of(room.begin() + static_cast<std::ptrdiff_t>(capacity), room.end(),
                                [](std::uint8_t byte) { return byte == GUARD; }))
            << "written past the capacity";
        if (capacity < way.gives.size()) {
          EXPECT_EQ(fault, ZEP_FAULT_DST_TOO_SMALL);
        } else {
          ASSERT_EQ(fault, ZEP_OK) << zep_fault_message(fault);
          EXPECT_TRUE(std::equal(way.gives.begin(), way.gives.end(), room.begin()));
        }
      }
    }
  }
  // 0 stands for having no bound to give: no archive is made of nothing, nor of more than the
  // limit.
  EXPECT_EQ(zep_compress_bound(0), 0u);
  EXPECT_EQ(zep_compress_bound(static_cast<std::size_t>(ZEP_MAX_INPUT_BYTES) + 1), 0u);
}

// The bound over the whole range of input lengths, on a machine of any word
// size: it grows with the input and is never below it (a product that
// wrapped in a 32-bit size_t would be), or it is 0 where no size_t holds it.
TEST(CallerBuffers, TheBoundHoldsForEveryInputLength) {
  // Some lengths sit where a 32-bit size_t gives out. 104,755,300 * 41 is 4,294,967,300, which is
  // 4 past 2^32, so a 32-bit product would wrap to 4. At 838,000,000 the codes take 4,294,750,000
  // bytes and just fit; at 838,100,000 they take 4,295,262,500 and no longer do.
  std::vector<std::uint64_t> lengths = {1, 2, 3, 255, 256, 4096, 104'755'300, 838'000'000, 838'100'000,
                                        static_cast<std::uint64_t>(ZEP_MAX_INPUT_BYTES)};
  // Adds 1, 4, 13, 40, 121 and so on up to the limit, a spread over all magnitudes. A length that
  // is in the list twice does no harm, as the bound only has to be no smaller than the one before.
  for (std::uint64_t length = 1; length < static_cast<std::uint64_t>(ZEP_MAX_INPUT_BYTES); length = length * 3 + 1) {
    lengths.push_back(length);
  }
  std::sort(lengths.begin(), lengths.end());
  std::size_t previous = 0;
  // Set at the first length without a bound. The lengths are sorted, so from there on no longer
  // one may have a bound again.
  bool past = false;
  for (const std::uint64_t length : lengths) {
    SCOPED_TRACE(length);
    if (length > std::numeric_limits<std::size_t>::max()) break;
    const std::size_t bound = zep_compress_bound(static_cast<std::size_t>(length));
    // Every byte's code is at most 41 bits: the codes alone may take that.
    const std::uint64_t codes = (length * 41 + 7) / 8;
    // The codes' size is worked out in 64 bits on every machine, rounded up to whole bytes: 3
    // bytes of input make 123 bits, and (123 + 7) / 8 is 16. It is then compared with what this
    // machine's size_t can hold.
    constexpr std::uint64_t SIZE_MAX_64 = std::numeric_limits<std::size_t>::max();
    if (codes + 8 > SIZE_MAX_64) {
      EXPECT_EQ(bound, 0u) << "a bound that no size_t holds is 0";
      past = true;
      continue;
    }
    // The header and codes alone would fit here, so a bound of 0 is accepted only when they come
    // within 1024 bytes of the largest size_t.
    if (bound == 0) {
      // The tree's records may be what no longer fits.
      EXPECT_GT(codes + 8 + 1024, SIZE_MAX_64) << "0 only where the bound all but fills a size_t";
      past = true;
      continue;
    }
    EXPECT_FALSE(past) << "a length past the first one without a bound has one";
    EXPECT_GE(static_cast<std::uint64_t>(bound), codes + 8) << "header and codes fit";
    EXPECT_GE(bound, previous);
    previous = bound;
  }
}

// A tree without a leaf restores no byte, so the bytes its header announces
// are never asked for: the restore says what its first code meets, instead of
// having the caller make room for 1.6 GB on the word of an archive of a few bytes.
TEST(CallerBuffers, ATreeWithoutALeafAsksForNoRoom) {
  // Neither of the two records is a leaf. The second leads to the first or to nothing, and the
  // first leads to nothing, so two bits of code are enough to meet an absent child on any path.
  const Bytes archive = test::archiveOf(
      1'600'000'000, 1, 1, {test::innerRecord(test::ABSENT, test::ABSENT), test::innerRecord(0, test::ABSENT)}, "11");
  // Starts at a value other than 0, so that the 0 expected below proves the call wrote it.
  std::size_t size = 7;
  // A null destination is accepted with a capacity of 0, so the fault comes from the archive and
  // not from the arguments. An answer that went by the header would have been
  // ZEP_FAULT_DST_TOO_SMALL with a size of 1,600,000,000.
  EXPECT_EQ(zep_decompress(archive.data(), archive.size(), nullptr, 0, &size, nullptr), ZEP_FAULT_ABSENT_CHILD);
  EXPECT_EQ(size, 0u);
  void* restored = nullptr;
  EXPECT_EQ(zep_decompress_all(archive.data(), archive.size(), &restored, &size, nullptr, nullptr),
            ZEP_FAULT_ABSENT_CHILD);
  EXPECT_EQ(restored, nullptr);
  zep_archive_info info{};
  info.struct_size = sizeof info;
  // The header and records pass on their own; it is only following a code that fails.
  ASSERT_EQ(zep_read_info(archive.data(), archive.size(), &info), ZEP_OK);
  EXPECT_EQ(info.leaf_count, 0);
}

// The limit holds for every restore: one archive, a series, a buffer, a
// descriptor; a series may restore up to it and no further.
TEST(RestoredLimit, EveryRestoreIsHeldToIt) {
  test::TempDir dir;
  const Bytes first = test::text(3000, 7);
  const Bytes second = test::text(2000, 8);
  Bytes joined = compressed(first);
  const Bytes secondArchive = compressed(second);
  joined.insert(joined.end(), secondArchive.begin(), secondArchive.end());
  test::writeFile(dir.file("joined"), joined);
  // Returns -1 when a file cannot be opened, which matches none of the codes expected below, so
  // trouble with the files fails the test instead of passing for a refusal. The output is cut to
  // nothing at each opening, and what is read back afterwards comes from the latest run alone.
  const auto restoredFd = [&](std::int64_t limit, bool series) {
    Options options;
    options.restoredLimit(limit);
    File in;
    File out;
    if (!File::open(dir.file("joined"), O_RDONLY, in) ||
        !File::open(dir.file("out"), O_WRONLY | O_CREAT | O_TRUNC, out, 0600)) {
      return -1;
    }
    return series ? zep_decompress_series_fd(in.fd(), out.fd(), options.get(), nullptr)
                  : zep_decompress_fd(in.fd(), out.fd(), options.get(), nullptr);
  };
  // Restores both archives into memory under one limit.
  const auto restoredAll = [&](std::int64_t limit) {
    Options options;
    options.restoredLimit(limit);
    Bytes restored;
    Series found;
    return restoreArchives(joined, restored, &options, &found).code;
  };
  // Given both archives but restoring only the first, so a limit of 3000 is enough although 5000
  // bytes could come out.
  const auto restoredOne = [&](std::int64_t limit) {
    Options options;
    options.restoredLimit(limit);
    Bytes restored;
    return restoreBuffer(joined, restored, &options).code;
  };
  EXPECT_EQ(restoredOne(2999), ZEP_FAULT_SIZE_LIMIT);
  EXPECT_EQ(restoredOne(3000), ZEP_OK);
  EXPECT_EQ(restoredFd(2999, false), ZEP_FAULT_SIZE_LIMIT);
  EXPECT_TRUE(test::readFile(dir.file("out")).empty()) << "refused before any byte is written";
  EXPECT_EQ(restoredFd(3000, false), ZEP_OK);
  // Each archive is well under 4999 by itself, at 3000 and 2000 bytes. The refusal shows that the
  // limit applies to their sum.
  EXPECT_EQ(restoredFd(4999, true), ZEP_FAULT_SIZE_LIMIT);
  // The first archive may already be written when the second is refused, so the output need not be
  // empty, but it must not exceed the limit.
  EXPECT_LE(test::readFile(dir.file("out")).size(), std::size_t{4999});
  EXPECT_EQ(restoredFd(5000, true), ZEP_OK);
  EXPECT_EQ(restoredAll(4999), ZEP_FAULT_SIZE_LIMIT);
  EXPECT_EQ(restoredAll(5000), ZEP_OK);
  EXPECT_EQ(restoredAll(0), ZEP_OK) << "0 is no limit";
}

// Options that share a flag: cancelling the one stops runs under the other.
TEST(Cancellation, ASharedFlagStopsTheRunsOfEveryOptionsThatShareIt) {
  const Bytes input = test::text(1 << 20, 9);
  Options program;
  Options job;
  job.shareCancel(program).threads(2);
  Bytes archive;
  // A first run with the flag down shows that sharing it does not stop anything by itself.
  ASSERT_TRUE(compressBuffer(input, archive, &job).ok());
  program.cancel();
  EXPECT_TRUE(job.cancelled());
  // The flag stays up after it has stopped a run: the restore below, under the same options, is
  // refused as well.
  EXPECT_EQ(compressBuffer(input, archive, &job).code, ZEP_FAULT_CANCELLED);
  Bytes restored;
  EXPECT_EQ(restoreBuffer(compressed(input), restored, &job).code, ZEP_FAULT_CANCELLED);
  // Lowering the flag through `job` lowers it for `program` too, as the two hold one flag between
  // them.
  job.resetCancel();
  EXPECT_FALSE(program.cancelled());
  EXPECT_TRUE(compressBuffer(input, archive, &job).ok());
}

// A restore that waits for a pipe whose writer has gone quiet is broken off
// by its flag: the read does not wait past it for bytes that may never come.
TEST(Cancellation, ARestoreWaitingOnAQuietPipeStopsWhenItsFlagIsRaised) {
  const Bytes archive = compressed(test::text(100000, 3));
  constexpr std::size_t SENT = 64;
  // Makes sure part of the archive is still outstanding, or the restore could finish before the
  // flag is raised.
  ASSERT_GT(archive.size(), SENT);
  test::PipeEnds pipe = test::makePipe();
  // The writing end stays open after these 64 bytes, so the reader gets neither more data nor an
  // end of the data.
  ASSERT_TRUE(pipe.writer.writeAll(archive.data(), SENT));
  Options options;
  // Runs on a thread of its own, since the call blocks while this one raises the flag. `pipe` and
  // `options` are captured by reference and must live until the run has returned.
  auto run = std::async(std::launch::async, [&] { return zep_test_fd(pipe.reader.fd(), options.get(), nullptr); });
  // A run that had already returned would show nothing about waiting, so the test first sees it
  // still busy after 200 ms.
  EXPECT_EQ(run.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout) << "waits for the rest";
  options.cancel();
  // The wait has a limit so that a missed flag becomes a failed check and not a test that hangs.
  const bool stopped = run.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // The end of the data lets a run that missed the flag return all the same.
  if (!stopped) (void)pipe.writer.close();
  EXPECT_TRUE(stopped) << "still waiting 10 s after the flag was raised";
  EXPECT_EQ(run.get(), ZEP_FAULT_CANCELLED);
}

// Null pointers and structs too short for this library are refused, never
// followed.
TEST(CallerStructs, ThatAreTooShortOrMissingAreRefused) {
  const Bytes archive = compressed(test::bytesOf("aaaaabbc d"));
  zep_archive_info shortInfo{};
  // A single byte short is enough for the struct to be refused.
  shortInfo.struct_size = sizeof shortInfo - 1;
  EXPECT_EQ(zep_read_info(archive.data(), archive.size(), &shortInfo), ZEP_FAULT_ARGUMENT);
  EXPECT_EQ(zep_read_info(archive.data(), archive.size(), nullptr), ZEP_FAULT_ARGUMENT);
  EXPECT_EQ(zep_read_info(nullptr, 5, &shortInfo), ZEP_FAULT_ARGUMENT);
  zep_series shortSeries{};
  shortSeries.struct_size = 8;
  void* restored = nullptr;
  std::size_t size = 0;
  EXPECT_EQ(zep_decompress_all(archive.data(), archive.size(), &restored, &size, &shortSeries, nullptr),
            ZEP_FAULT_ARGUMENT);
  EXPECT_EQ(zep_test_series_fd(0, nullptr, &shortSeries), ZEP_FAULT_ARGUMENT);
  // A null destination with a capacity of 10 promises room that is not there. With a capacity of 0
  // null is allowed, as the test of the tree without a leaf relies on.
  EXPECT_EQ(zep_compress(archive.data(), archive.size(), nullptr, 10, &size, nullptr), ZEP_FAULT_ARGUMENT);
  EXPECT_EQ(zep_options_set_threads(nullptr, 1), ZEP_FAULT_ARGUMENT);
  Options options;
  // Negative numbers are refused, while a restored limit of 0 is valid and means no limit.
  EXPECT_EQ(zep_options_set_threads(options.get(), -1), ZEP_FAULT_ARGUMENT);
  EXPECT_EQ(zep_options_set_restored_limit(options.get(), -1), ZEP_FAULT_ARGUMENT);

  zep_stream_decoder* decoder = zep_stream_decoder_create(nullptr);
  ASSERT_NE(decoder, nullptr);
  Bytes out(64);
  zep_in_buffer in{sizeof in, archive.data(), archive.size(), 0};
  zep_out_buffer output{sizeof output, out.data(), out.size(), 0};
  int status = 0;
  // The broken structs are copies, so `in` keeps its position 0 and can serve for the sound call
  // at the end.
  zep_in_buffer shortIn = in;
  shortIn.struct_size = 4;
  EXPECT_EQ(zep_stream_decode(decoder, &output, &shortIn, &status), ZEP_FAULT_ARGUMENT);
  zep_in_buffer pastEnd = in;
  // One past the size is the first position that is wrong. A pos equal to the size is an input
  // used up, which is valid.
  pastEnd.pos = pastEnd.size + 1;
  EXPECT_EQ(zep_stream_decode(decoder, &output, &pastEnd, &status), ZEP_FAULT_ARGUMENT);
  Info info;
  EXPECT_EQ(zep_stream_decoder_info(decoder, &info), ZEP_FAULT_ARGUMENT) << "nothing read yet";
  // The refused calls must not have harmed the decoder: the same one now restores the whole
  // archive in a single call.
  EXPECT_EQ(zep_stream_decode(decoder, &output, &in, &status), ZEP_OK);
  EXPECT_EQ(status, ZEP_STREAM_DONE);
  EXPECT_EQ(zep_stream_decoder_info(decoder, &info), ZEP_OK);
  zep_stream_decoder_free(decoder);

  // A buffer of a struct_size larger than this header's serves as well.
  struct Longer {
    // Comes first, so that a pointer to it is also the start of the longer struct, as it would be
    // for a caller built with a header that has more fields.
    zep_archive_info info;
    // A marker value: a call that trusted the stated size and wrote up to it would change this.
    std::int64_t later = -1;
  } longer{};
  longer.info.struct_size = sizeof longer;
  EXPECT_EQ(zep_read_info(archive.data(), archive.size(), &longer.info), ZEP_OK);
  EXPECT_EQ(longer.info.original_size, 10);
  EXPECT_EQ(longer.later, -1) << "nothing past this library's struct is written";
}

// The pointer parameters of every call zep.h declares, as "call parameter".
std::set<std::string> pointerParametersOfTheHeader() {
  // Read from the source tree at run time. If the file cannot be opened the text is empty and so
  // is the set, and the comparison that uses it fails.
  std::ifstream file(std::string(ZEP_SOURCE_DIR) + "/include/zep/zep.h");
  std::stringstream text;
  text << file.rdbuf();
  const std::string header = text.str();
  std::set<std::string> parameters;
  // Takes the call's name and everything up to the first closing parenthesis. A parameter that has
  // parentheses of its own would break the match, so such a declaration would go unseen here.
  const std::regex declaration("ZEP_API[^;(]*?\\b(zep_[a-z_0-9]+)\\(([^)]*)\\);");
  // A star or a bracket marks a pointer, the latter for arrays such as a table of counts. A
  // callback declared by a type name shows neither and is not counted.
  const std::regex pointer("[*\\[]");
  // The last word of the parameter, with an array size after it left aside: "counts[256]" gives
  // "counts".
  const std::regex name("([a-z_0-9]+)\\s*(\\[[0-9]*\\])?\\s*$");
  for (auto it = std::sregex_iterator(header.begin(), header.end(), declaration); it != std::sregex_iterator(); ++it) {
    std::istringstream list((*it)[2].str());
    for (std::string parameter; std::getline(list, parameter, ',');) {
      std::smatch parts;
      if (std::regex_search(parameter, pointer) && std::regex_search(parameter, parts, name)) {
        // Keyed by call and parameter, as in "zep_compress dst", because many calls use the same
        // parameter names.
        parameters.insert((*it)[1].str() + " " + parts[1].str());
      }
    }
  }
  return parameters;
}

// Every pointer parameter of every call, NULL in turn with every other
// argument sound: the documented answer (ZEP_FAULT_ARGUMENT, or the call
// done without what may be NULL), and never a write through it. A call the
// header gains without a row here fails the test.
TEST(CallerStructs, EveryPointerParameterOfEveryCallTakesNull) {
  test::TempDir dir;
  const Bytes input = test::bytesOf("aaaaabbc d");
  const Bytes archive = compressed(input);
  test::writeFile(dir.file("input"), input);
  test::writeFile(dir.file("archive"), archive);
  // O_CREAT is added to every opening, so the output exists from its first use. The mode matters
  // only when the file is made.
  const auto opened = [&](const char* name, int flags) {
    return ::open(dir.file(name).c_str(), flags | O_CREAT, 0600);
  };
  // A call on fresh descriptors of the input, the archive and an output.
  const auto withFiles = [&](const std::function<int(int in, int archiveFd, int out)>& call) {
    // Opened anew for each call, as reading or writing moves a descriptor's position and the next
    // row would start at the end of the file.
    const int in = opened("input", O_RDONLY);
    const int archiveFd = opened("archive", O_RDONLY);
    const int out = opened("out", O_WRONLY | O_TRUNC);
    const int code = call(in, archiveFd, out);
    ::close(in);
    ::close(archiveFd);
    ::close(out);
    return code;
  };
  Bytes room(1024);
  std::size_t size = 0;
  void* made = nullptr;
  zep_archive_info info{};
  info.struct_size = sizeof info;
  zep_series series{};
  series.struct_size = sizeof series;
  zep_archive_end end{};
  end.struct_size = sizeof end;
  Options options;
  Options other;
  // Takes the call's result as its argument, so the call has run by the time the buffer is freed.
  // `made` goes back to null for the next row, and freeing it after a refused call does nothing.
  const auto freed = [&](int code) {
    zep_free(made);
    made = nullptr;
    return code;
  };
  // A decoder that is done with the archive, for the calls that tell of it.
  zep_stream_decoder* done = zep_stream_decoder_create(nullptr);
  ASSERT_NE(done, nullptr);
  int status = 0;
  {
    zep_in_buffer in{sizeof in, archive.data(), archive.size(), 0};
    zep_out_buffer out{sizeof out, room.data(), room.size(), 0};
    ASSERT_EQ(zep_stream_decode(done, &out, &in, &status), ZEP_OK);
    // The decoder has to be done before the rows ask it with a null struct. One that was not done
    // would give ZEP_FAULT_ARGUMENT for that reason, and the rows would prove nothing about null.
    ASSERT_EQ(status, ZEP_STREAM_DONE);
  }
  // The four flags choose which parameters are passed as null, while `src` and `dst` set the
  // pointers inside the buffer structs. One helper so covers the parameters and the two fields.
  const auto decodeWith = [&](bool decoder, bool out, bool in, bool statusGiven, const void* src, void* dst) {
    // A new decoder for every row, freed even in the row that passes null in its place, so that no
    // row depends on what another left behind.
    zep_stream_decoder* fresh = zep_stream_decoder_create(nullptr);
    zep_in_buffer given{sizeof given, src, archive.size(), 0};
    zep_out_buffer output{sizeof output, dst, room.size(), 0};
    const int code = zep_stream_decode(decoder ? fresh : nullptr, out ? &output : nullptr, in ? &given : nullptr,
                                       statusGiven ? &status : nullptr);
    zep_stream_decoder_free(fresh);
    return code;
  };
  std::uint64_t counts[256] = {};
  zep_count_bytes(counts, input.data(), input.size());
  // Creates a sound encoder each time, so the fault can come only from the pointer left out of the
  // encode call.
  const auto encodeWith = [&](bool encoder, bool out, bool statusGiven) {
    zep_encoder* coder = nullptr;
    EXPECT_EQ(zep_encoder_create(counts, nullptr, &coder, nullptr), ZEP_OK);
    zep_in_buffer in{sizeof in, input.data(), input.size(), 0};
    zep_out_buffer output{sizeof output, room.data(), room.size(), 0};
    const int code =
        zep_encode(encoder ? coder : nullptr, out ? &output : nullptr, &in, statusGiven ? &status : nullptr);
    zep_encoder_free(coder);
    return code;
  };
  // `coder` stays null when no encoder is made, so the free is right in every case.
  const auto createWith = [&](const std::uint64_t* table, bool encoder, bool archiveBytes) {
    zep_encoder* coder = nullptr;
    std::int64_t length = 0;
    const int code =
        zep_encoder_create(table, nullptr, encoder ? &coder : nullptr, archiveBytes ? &length : nullptr);
    zep_encoder_free(coder);
    return code;
  };
  // `expected` is the fault code, or 0 where null is allowed. For calls that return nothing the
  // row returns 0 itself and shows only that the call comes back.
  struct Row {
    const char* parameter;  // "call parameter"
    std::function<int()> call;
    int expected;
  };
  constexpr int ARG = ZEP_FAULT_ARGUMENT;
  const void* src = archive.data();
  // Building the table runs none of the calls; the loop below does. The lambdas hold the locals
  // above by reference, so those must outlive the loop, `done` among them.
  const std::vector<Row> rows = {
      {"zep_options_free options", [] { zep_options_free(nullptr); return 0; }, 0},
      {"zep_options_set_threads options", [] { return zep_options_set_threads(nullptr, 1); }, ARG},
      {"zep_options_set_progress options", [] { return zep_options_set_progress(nullptr, nullptr, nullptr); }, ARG},
      {"zep_options_set_progress user", [&] { return zep_options_set_progress(options.get(), nullptr, nullptr); }, 0},
      {"zep_options_cancel options", [] { zep_options_cancel(nullptr); return 0; }, 0},
      {"zep_options_reset_cancel options", [] { zep_options_reset_cancel(nullptr); return 0; }, 0},
      {"zep_options_cancelled options", [] { return zep_options_cancelled(nullptr); }, 0},
      {"zep_options_share_cancel options", [&] { return zep_options_share_cancel(nullptr, other.get()); }, ARG},
      {"zep_options_share_cancel with", [&] { return zep_options_share_cancel(options.get(), nullptr); }, ARG},
      {"zep_options_set_restored_limit options", [] { return zep_options_set_restored_limit(nullptr, 1); }, ARG},
      {"zep_options_set_writeback options", [] { return zep_options_set_writeback(nullptr, 1); }, ARG},
      {"zep_read_info archive", [&] { return zep_read_info(nullptr, archive.size(), &info); }, ARG},
      {"zep_read_info info", [&] { return zep_read_info(src, archive.size(), nullptr); }, ARG},
      {"zep_read_info_fd info", [&] { return withFiles([&](int, int a, int) { return zep_read_info_fd(a, nullptr); }); }, ARG},
      {"zep_compress src", [&] { return zep_compress(nullptr, 10, room.data(), room.size(), &size, nullptr); }, ARG},
      {"zep_compress dst", [&] { return zep_compress(input.data(), input.size(), nullptr, room.size(), &size, nullptr); }, ARG},
      {"zep_compress archive_size",
       [&] { return zep_compress(input.data(), input.size(), room.data(), room.size(), nullptr, nullptr); }, ARG},
      {"zep_compress options",
       [&] { return zep_compress(input.data(), input.size(), room.data(), room.size(), &size, nullptr); }, 0},
      {"zep_decompress src", [&] { return zep_decompress(nullptr, 10, room.data(), room.size(), &size, nullptr); }, ARG},
      {"zep_decompress dst", [&] { return zep_decompress(src, archive.size(), nullptr, room.size(), &size, nullptr); }, ARG},
      {"zep_decompress restored_size",
       [&] { return zep_decompress(src, archive.size(), room.data(), room.size(), nullptr, nullptr); }, ARG},
      {"zep_decompress options",
       [&] { return zep_decompress(src, archive.size(), room.data(), room.size(), &size, nullptr); }, 0},
      {"zep_compress_alloc src", [&] { return freed(zep_compress_alloc(nullptr, 10, &made, &size, nullptr)); }, ARG},
      {"zep_compress_alloc dst", [&] { return zep_compress_alloc(input.data(), input.size(), nullptr, &size, nullptr); }, ARG},
      {"zep_compress_alloc archive_size",
       [&] { return freed(zep_compress_alloc(input.data(), input.size(), &made, nullptr, nullptr)); }, ARG},
      {"zep_compress_alloc options",
       [&] { return freed(zep_compress_alloc(input.data(), input.size(), &made, &size, nullptr)); }, 0},
      {"zep_decompress_all src", [&] { return freed(zep_decompress_all(nullptr, 10, &made, &size, &series, nullptr)); }, ARG},
      {"zep_decompress_all dst", [&] { return zep_decompress_all(src, archive.size(), nullptr, &size, &series, nullptr); }, ARG},
      {"zep_decompress_all restored_size",
       [&] { return freed(zep_decompress_all(src, archive.size(), &made, nullptr, &series, nullptr)); }, ARG},
      {"zep_decompress_all series",
       [&] { return freed(zep_decompress_all(src, archive.size(), &made, &size, nullptr, nullptr)); }, 0},
      {"zep_decompress_all options",
       [&] { return freed(zep_decompress_all(src, archive.size(), &made, &size, &series, nullptr)); }, 0},
      {"zep_free buffer", [] { zep_free(nullptr); return 0; }, 0},
      {"zep_compress_fd options",
       [&] { return withFiles([&](int in, int, int out) { return zep_compress_fd(in, out, nullptr, &info); }); }, 0},
      {"zep_compress_fd written",
       [&] { return withFiles([&](int in, int, int out) { return zep_compress_fd(in, out, nullptr, nullptr); }); }, 0},
      {"zep_decompress_fd options",
       [&] { return withFiles([&](int, int a, int out) { return zep_decompress_fd(a, out, nullptr, &info); }); }, 0},
      {"zep_decompress_fd info",
       [&] { return withFiles([&](int, int a, int out) { return zep_decompress_fd(a, out, nullptr, nullptr); }); }, 0},
      {"zep_test_fd options", [&] { return withFiles([&](int, int a, int) { return zep_test_fd(a, nullptr, &info); }); }, 0},
      {"zep_test_fd info", [&] { return withFiles([&](int, int a, int) { return zep_test_fd(a, nullptr, nullptr); }); }, 0},
      {"zep_decompress_series_fd options",
       [&] { return withFiles([&](int, int a, int out) { return zep_decompress_series_fd(a, out, nullptr, &series); }); }, 0},
      {"zep_decompress_series_fd series",
       [&] { return withFiles([&](int, int a, int out) { return zep_decompress_series_fd(a, out, nullptr, nullptr); }); }, 0},
      {"zep_test_series_fd options",
       [&] { return withFiles([&](int, int a, int) { return zep_test_series_fd(a, nullptr, &series); }); }, 0},
      {"zep_test_series_fd series",
       [&] { return withFiles([&](int, int a, int) { return zep_test_series_fd(a, nullptr, nullptr); }); }, 0},
      {"zep_stream_decoder_create options",
       [] { zep_stream_decoder* d = zep_stream_decoder_create(nullptr); zep_stream_decoder_free(d); return d != nullptr ? 0 : -1; }, 0},
      {"zep_stream_decoder_free decoder", [] { zep_stream_decoder_free(nullptr); return 0; }, 0},
      {"zep_stream_decoder_reset decoder", [] { return zep_stream_decoder_reset(nullptr); }, ARG},
      {"zep_stream_decode decoder", [&] { return decodeWith(false, true, true, true, src, room.data()); }, ARG},
      {"zep_stream_decode out", [&] { return decodeWith(true, false, true, true, src, room.data()); }, ARG},
      {"zep_stream_decode in", [&] { return decodeWith(true, true, false, true, src, room.data()); }, ARG},
      {"zep_stream_decode status", [&] { return decodeWith(true, true, true, false, src, room.data()); }, ARG},
      {"zep_stream_decode in->src", [&] { return decodeWith(true, true, true, true, nullptr, room.data()); }, ARG},
      {"zep_stream_decode out->dst", [&] { return decodeWith(true, true, true, true, src, nullptr); }, ARG},
      {"zep_stream_decoder_finish decoder", [] { return zep_stream_decoder_finish(nullptr); }, ARG},
      {"zep_stream_decoder_info decoder", [&] { return zep_stream_decoder_info(nullptr, &info); }, ARG},
      {"zep_stream_decoder_info info", [&] { return zep_stream_decoder_info(done, nullptr); }, ARG},
      {"zep_count_bytes counts", [&] { zep_count_bytes(nullptr, input.data(), input.size()); return 0; }, 0},
      {"zep_count_bytes data",
       [&] {
         // A table of its own, as the shared `counts` must stay right for the encoder rows. With
         // null data no byte may be counted whatever length is given, and -1 reports that one was.
         std::uint64_t none[256] = {};
         zep_count_bytes(none, nullptr, input.size());
         return std::all_of(std::begin(none), std::end(none), [](std::uint64_t n) { return n == 0; }) ? 0 : -1;
       },
       0},
      {"zep_encoder_create counts", [&] { return createWith(nullptr, true, true); }, ARG},
      {"zep_encoder_create options", [&] { return createWith(counts, true, true); }, 0},
      {"zep_encoder_create encoder", [&] { return createWith(counts, false, true); }, ARG},
      {"zep_encoder_create archive_bytes", [&] { return createWith(counts, true, false); }, 0},
      {"zep_encoder_free encoder", [] { zep_encoder_free(nullptr); return 0; }, 0},
      {"zep_encode encoder", [&] { return encodeWith(false, true, true); }, ARG},
      {"zep_encode out", [&] { return encodeWith(true, false, true); }, ARG},
      {"zep_encode status", [&] { return encodeWith(true, true, false); }, ARG},
      {"zep_encode in",
       [&] {
         // Does not use `encodeWith`, which passes a real input every time.
         zep_encoder* coder = nullptr;
         EXPECT_EQ(zep_encoder_create(counts, nullptr, &coder, nullptr), ZEP_OK);
         zep_out_buffer output{sizeof output, room.data(), room.size(), 0};
         // No input is the end of the input: the bytes counted were never given.
         const int code = zep_encode(coder, &output, nullptr, &status);
         zep_encoder_free(coder);
         return code;
       },
       ZEP_FAULT_INPUT_CHANGED},
      // Since 3.1.
      {"zep_decompress_ex src", [&] { return zep_decompress_ex(nullptr, 10, room.data(), room.size(), &size, &end, nullptr); }, ARG},
      {"zep_decompress_ex dst",
       [&] { return zep_decompress_ex(src, archive.size(), nullptr, room.size(), &size, &end, nullptr); }, ARG},
      {"zep_decompress_ex restored_size",
       [&] { return zep_decompress_ex(src, archive.size(), room.data(), room.size(), nullptr, &end, nullptr); }, ARG},
      {"zep_decompress_ex end",
       [&] { return zep_decompress_ex(src, archive.size(), room.data(), room.size(), &size, nullptr, nullptr); }, 0},
      {"zep_decompress_ex options",
       [&] { return zep_decompress_ex(src, archive.size(), room.data(), room.size(), &size, &end, nullptr); }, 0},
      {"zep_decompress_series_fd_ex options",
       [&] { return withFiles([&](int, int a, int out) { return zep_decompress_series_fd_ex(a, out, nullptr, &series, &end); }); }, 0},
      {"zep_decompress_series_fd_ex series",
       [&] { return withFiles([&](int, int a, int out) { return zep_decompress_series_fd_ex(a, out, nullptr, nullptr, &end); }); }, 0},
      {"zep_decompress_series_fd_ex end",
       [&] { return withFiles([&](int, int a, int out) { return zep_decompress_series_fd_ex(a, out, nullptr, &series, nullptr); }); }, 0},
      {"zep_test_series_fd_ex options",
       [&] { return withFiles([&](int, int a, int) { return zep_test_series_fd_ex(a, nullptr, &series, &end); }); }, 0},
      {"zep_test_series_fd_ex series",
       [&] { return withFiles([&](int, int a, int) { return zep_test_series_fd_ex(a, nullptr, nullptr, &end); }); }, 0},
      {"zep_test_series_fd_ex end",
       [&] { return withFiles([&](int, int a, int) { return zep_test_series_fd_ex(a, nullptr, &series, nullptr); }); }, 0},
      {"zep_stream_decoder_end decoder", [&] { return zep_stream_decoder_end(nullptr, &end); }, ARG},
      {"zep_stream_decoder_end end", [&] { return zep_stream_decoder_end(done, nullptr); }, ARG},
  };
  std::set<std::string> covered;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.parameter);
    // A second row for the same parameter would vanish in the set, so it is reported here.
    EXPECT_TRUE(covered.insert(row.parameter).second) << "two rows";
    EXPECT_EQ(row.call(), row.expected);
  }
  // Only now, because the last rows still ask this decoder.
  zep_stream_decoder_free(done);
  // The fields a stream call reads through, beside its parameters.
  covered.erase("zep_stream_decode in->src");
  covered.erase("zep_stream_decode out->dst");
  // Compares both ways: a pointer parameter without a row fails, and so does a row whose call or
  // parameter the header does not declare.
  EXPECT_EQ(covered, pointerParametersOfTheHeader());
}

TEST(Library, VersionAndFaultTexts) {
  // The call answers for the library that is linked, the macro for the header this test was built
  // with. They differ when the two do not belong together.
  EXPECT_EQ(zep_version_number(), static_cast<unsigned>(ZEP_VERSION_NUMBER));
  EXPECT_STREQ(zep_version_string(), ZEP_VERSION_STRING);
  // Two decimal digits each for minor and patch: 3.1.0 makes 30100. The order of versions is kept
  // as long as both stay below 100.
  EXPECT_EQ(ZEP_VERSION_NUMBER, ZEP_VERSION_MAJOR * 10000 + ZEP_VERSION_MINOR * 100 + ZEP_VERSION_PATCH);
  EXPECT_STREQ(zep_fault_message(ZEP_OK), "");
  std::set<std::string> texts;
  // Fault codes run from 1 to ZEP_FAULT_COUNT - 1, so a newly added one is checked here without a
  // change to the test.
  for (int fault = 1; fault < ZEP_FAULT_COUNT; ++fault) {
    const std::string text = zep_fault_message(fault);
    EXPECT_FALSE(text.empty()) << fault;
    EXPECT_TRUE(texts.insert(text).second) << "two faults share the text " << text;
  }
  // One number past the last code and one below the first: both ends outside the range get the
  // same text.
  EXPECT_STREQ(zep_fault_message(ZEP_FAULT_COUNT), zep_fault_message(-1)) << "no fault: one general text";
  // The general text must not be one of the real faults' texts, or an unknown code would read like
  // a known fault.
  EXPECT_EQ(texts.count(zep_fault_message(ZEP_FAULT_COUNT)), 0u);
}

}  // namespace
}  // namespace zep
