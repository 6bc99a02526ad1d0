// SPDX-License-Identifier: MIT
// The worker: runs libzep (WebAssembly) on one file at a time, away from the
// page, so that the page keeps drawing while a file is coded. The page makes
// a worker of this function's text together with the module's
// (zep-engine.js), which works from file:// as from any host. The file is
// read in pieces (File.slice), so memory holds a few pieces of it, except a
// file to compress of up to 256 MiB, held whole in slices, and an archive of
// up to 128 MiB restored, held whole in chunks: both over several workers
// (helpers, which the page starts and hands over), one per core, as zep
// codes and decodes on threads. The output goes to the page piece by piece.
// A run is stopped by ending the worker and its helpers; the next one
// starts clean.
//
// In:  {run: "compress" | "restore", file: File, size, lastModified}: the file's
//       length and time when it was chosen
//      {run: "helpers", ports}: channels to the helpers asked for
//      {run: "serve", port}: this worker is a helper; its requests (a slice
//       counted or coded, a chunk decoded, joined, handed over or dropped)
//       come and are answered over the channel
// Out: {kind: "ready", faults: [one text per fault], faultKinds: [one key per fault], generalFault,
//       cancelledFault, tooLongFault, maxInputBytes, version}
//      {kind: "progress", done, total}
//      {kind: "finished", output: Blob, outputBytes, head, archives, trailingBytes, seconds, heapGrown, workers,
//       archiveName: zep-up's name for a compressed file's archive}
//      {kind: "failed", fault, reason, heapGrown}: reason the browser's words, when it had them;
//       heapGrown: the worker's memory is best let go with it
//      {kind: "helpers", count}: more helpers wanted, for slices or chunks
//      {kind: "broken", reason}: the module did not start
"use strict";

function zepWorkerMain(scope, createZepModule) {
  // The input read at a time: few, large reads are the fastest way through
  // a file in a browser, where reading is the most of compressing. A
  // restore waits on its decoding more than on reading: smaller pieces,
  // fewer bytes in flight beside its output (a 300 MB restore peaked at 1.3
  // to 1.4 x its output with 16 MiB pieces, 1.1 x with 2 MiB; 64 MiB of
  // text restored in 115 ms with 16 MiB pieces, 135 ms with 4 MiB).
  const COMPRESS_PIECE_BYTES = 16 << 20;
  const RESTORE_PIECE_BYTES = 8 << 20;
  // The slices of a file compressed on several workers are read at once:
  // smaller pieces, whose counting shows on the bar as they come (64 MiB
  // of text took as long in 4 MiB pieces as in 16 MiB ones).
  const SLICE_PIECE_BYTES = 4 << 20;
  let pieceBytes = COMPRESS_PIECE_BYTES;
  // Pieces being read at once, the one coded next among them.
  const READS_AHEAD = 4;
  // A file up to this length is compressed whole in memory: read once, not
  // twice, counted while it is read, and coded by the library's fastest
  // path.
  const WHOLE_FILE_BYTES = 256 << 20;
  // The module's memory never shrinks: past this, the page starts a new
  // worker for the next file, and the memory goes with this one.
  const KEPT_HEAP_BYTES = 320 << 20;
  // A file is cut in at most this many slices or chunks, one per worker
  // (and core), none shorter than MIN_SLICE_BYTES, where starting a helper
  // would cost more than it gives.
  const MAX_SLICES = 8;
  const MIN_SLICE_BYTES = 4 << 20;
  // The least time between two messages of progress to the page: a file
  // compressed in a fifth of a second still shows its bar move. A helper
  // tells its slice's progress more often, so that the sum of the slices
  // moves at each message.
  const PROGRESS_EVERY_MS = 20;
  const SLICE_PROGRESS_EVERY_MS = PROGRESS_EVERY_MS / 4;
  // The first restored bytes, from which the page guesses the file's kind.
  const HEAD_BYTES = 4096;

  // What the library hands back, piece after piece: each piece copied out
  // of the module's memory (which the next piece overwrites) straight into a
  // Blob, which the browser keeps outside this worker's heap; the output is
  // the Blob made of them, with no second copy. (Handing the pieces' buffers
  // to the page instead left them to its collector: a 300 MB restore peaked
  // at 1.5 x its output, against 1.1 x.) The first bytes are kept beside
  // them for the guess of the kind.
  let outputParts = [];
  let outputBytes = 0;
  let head = new Uint8Array(0);
  let heap = null;
  // What the coding pass of a slice tells its progress to.
  let onCoded = () => {};
  // A failed slice's words from the browser; whether a helper's memory grew.
  let failedReason;
  let sliceHeapGrown = false;

  function faultTexts(zep, text) {
    const texts = [];
    for (let fault = 0; fault < zep._zep_web_fault_count(); ++fault) texts.push(zep.UTF8ToString(text(fault)));
    return texts;
  }

  // The file no longer as chosen: the browser reads what is there now, a
  // removed file as empty, unless told.
  class ChangedFile extends Error {
    constructor() {
      super("the file changed or was removed after it was chosen");
      this.name = "NotReadableError";
    }
  }
  let chosen = null;
  function unchanged(file) {
    if (file.size !== chosen.size || file.lastModified !== chosen.lastModified) throw new ChangedFile();
  }

  // Reads the file's bytes [from, to) piece by piece into the module's
  // memory, at `place(start)` for the piece `start` bytes into the range,
  // and hands each to `use(address, size, last)`, which returns a fault or
  // 0, then tells `progress` the bytes of the range done; `stop()` ends the
  // reading early. The next pieces are read while the library works on this
  // one.
  async function eachPiece(zep, file, from, to, place, use, progress, stop = () => false) {
    unchanged(file);
    const reads = [];
    let readFrom = from;
    const readAhead = () => {
      while (reads.length < READS_AHEAD && readFrom < to) {
        const end = Math.min(to, readFrom + pieceBytes);
        reads.push({bytes: file.slice(readFrom, end).arrayBuffer(), size: end - readFrom});
        readFrom = end;
      }
    };
    for (let start = 0; ;) {
      readAhead();
      const read = reads.shift() || {bytes: Promise.resolve(new ArrayBuffer(0)), size: to - from - start};
      const bytes = new Uint8Array(await read.bytes);
      const end = start + bytes.length;
      if (bytes.length !== read.size) throw new ChangedFile();
      readAhead();
      const address = place(start);
      zep.HEAPU8.set(bytes, address);
      const fault = use(address, bytes.length, end === to - from);
      if (fault !== 0) return fault;
      progress(end);
      if (end === to - from || stop()) return 0;
      start = end;
    }
  }

  async function restore(zep, file, input, progress) {
    restoredInChunks = false;
    const inChunks = await restoreInChunks(zep, file, progress);
    if (inChunks !== null) return inChunks;
    outputParts = [];
    outputBytes = 0;
    head = new Uint8Array(0);
    if (zep._zep_web_restore_begin(chosen.size) !== 0) return zep._zep_web_fault_no_memory();
    try {
      return await eachPiece(zep, file, 0, chosen.size, () => input, (address, size, last) => zep._zep_web_restore_piece(address, size, last),
        (done) => progress(done, chosen.size), () => zep._zep_web_restore_trailing() !== 0);
    } finally {
      zep._zep_web_restore_end();
    }
  }

  async function compress(zep, file, input, progress) {
    if (chosen.size > zep._zep_web_max_input_bytes()) return zep._zep_web_fault_input_too_long();
    if (chosen.size <= WHOLE_FILE_BYTES) return compressInSlices(zep, file, progress);
    if (zep._zep_web_compress_begin() !== 0) return zep._zep_web_fault_no_memory();
    try {
      // Counting is the first reading, coding the second: half the bar each.
      const total = 2 * chosen.size;
      let fault = await eachPiece(zep, file, 0, chosen.size, () => input, (address, size) => (zep._zep_web_compress_count(address, size), 0),
        (done) => progress(done, total));
      if (fault === 0) fault = zep._zep_web_compress_plan();
      if (fault === 0) {
        fault = await eachPiece(zep, file, 0, chosen.size, () => input, (address, size) => zep._zep_web_compress_code(address, size),
          (done) => progress(chosen.size + done, total));
      }
      if (fault === 0) fault = zep._zep_web_compress_code(0, 0);
      return fault;
    } finally {
      zep._zep_web_compress_end();
    }
  }

  // ---- An archive restored in chunks (zep_web_chunks.cpp) ------------------

  // An archive of more restored bytes goes through the stream decoder on
  // one worker, whose memory holds a piece of them at a time: the chunks'
  // workers hold all of them at once, and a 300 MB restore would take
  // twice its output.
  const CHUNKED_RESTORE_MAX_BYTES = 128 << 20;
  // The file's first bytes, which hold the header and the tree records.
  const ARCHIVE_HEAD_BYTES = 64 << 10;
  let restoredInChunks = false;
  // The workers the last run took, this one among them.
  let workersUsed = 1;

  function withHead(zep, headBytes, call) {
    const address = zep._malloc(headBytes.length);
    if (address === 0) return zep._zep_web_fault_no_memory();
    zep.HEAPU8.set(headBytes, address);
    const fault = call(address, headBytes.length);
    zep._free(address);
    return fault;
  }

  // This worker's chunk: the file's bytes [firstByte, lastByte) read, the
  // bits [start, goal) decoded.
  async function decodeChunk(zep, file, headBytes, firstByte, lastByte, start, goal, first) {
    const opened = withHead(zep, headBytes, (address, size) => zep._zep_web_chunks_open(address, size));
    if (opened !== 0) return {fault: opened};
    const input = zep._zep_web_chunk_input(firstByte, lastByte - firstByte);
    if (input === 0) return {fault: zep._zep_web_fault_no_memory()};
    pieceBytes = SLICE_PIECE_BYTES;
    await eachPiece(zep, file, firstByte, lastByte, (from) => input + from, () => 0, () => {});
    return {fault: zep._zep_web_chunk_decode(start, goal, first ? 1 : 0)};
  }

  function joinChunk(zep, boundary, left, first) {
    const fault = zep._zep_web_chunk_join(boundary, left, first ? 1 : 0);
    return {fault, validCodes: zep._zep_web_chunk_valid_codes(), endBit: zep._zep_web_chunk_end_bit(),
      lastEnd: zep._zep_web_chunk_last_end()};
  }

  function handChunk(zep) {
    const parts = [];
    const first = {head: null};
    taking = (piece) => {
      if (!first.head) first.head = piece.slice(0, HEAD_BYTES);
      parts.push(new Blob([piece]));
    };
    zep._zep_web_chunk_hand();
    taking = takeOutput;
    zep._zep_web_chunks_end();
    return {fault: 0, parts, head: first.head || new Uint8Array(0)};
  }

  // The archive restored in chunks, one per worker (this one the last), as
  // many as the cores allow and the file is worth; null when it is not to
  // be restored so (a small or large file, one core, a tree whose chunks
  // cannot be decoded apart) or when it is not exactly one archive that
  // decodes without a fault: the stream decoder then restores it and says
  // what is amiss.
  async function restoreInChunks(zep, file, progress) {
    const size = chosen.size;
    const wanted = Math.min(navigator.hardwareConcurrency || 1, MAX_SLICES, Math.floor(size / MIN_SLICE_BYTES));
    if (wanted < 2) return null;
    unchanged(file);
    const headBytes = new Uint8Array(await file.slice(0, Math.min(size, ARCHIVE_HEAD_BYTES)).arrayBuffer());
    if (withHead(zep, headBytes, (address, length) => zep._zep_web_chunks_open(address, length)) !== 0 ||
        zep._zep_web_chunks_codes() > CHUNKED_RESTORE_MAX_BYTES) {
      zep._zep_web_chunks_end();
      return null;
    }
    const codes = zep._zep_web_chunks_codes();
    const codeStart = zep._zep_web_chunks_code_start();
    const step = zep._zep_web_chunks_step();
    const overlap = zep._zep_web_chunks_overlap_bytes();
    const remote = await helpersFor(wanted - 1);
    const count = remote.length + 1;
    if (count < 2) {
      zep._zep_web_chunks_end();
      return null;
    }
    const streamBits = size * 8 - codeStart;
    const starts = Array.from({length: count}, (_, k) => codeStart + Math.floor(streamBits * k / count / step) * step);
    const chunks = starts.map((start, k) => {
      const goal = k + 1 < count ? starts[k + 1] : size * 8;
      return {start, goal, firstByte: Math.floor(start / 8), lastByte: Math.min(size, Math.ceil(goal / 8) + overlap)};
    });
    const local = count - 1;
    const askEach = (request, k) => (k === local ? request.local() : ask(remote[k], request.remote, () => {}));
    const dropAll = () => Promise.all(chunks.map((chunk, k) => askEach({local: () => zep._zep_web_chunks_end(),
      remote: {run: "drop-chunk"}}, k)));
    const decoded = await Promise.all(chunks.map((chunk, k) => askEach({
      local: () => decodeChunk(zep, file, headBytes, chunk.firstByte, chunk.lastByte, chunk.start, chunk.goal, k === 0),
      remote: {run: "decode-chunk", file, size, lastModified: chosen.lastModified, headBytes, ...chunk, first: k === 0},
    }, k)));
    const failed = decoded.find((chunk) => chunk.fault !== 0);
    if (failed) {
      await dropAll();
      return failure(failed);
    }
    progress(size / 2, size);
    let boundary = codeStart;
    let left = codes;
    let last = -1;
    let lastEnd = 0;
    for (let k = 0; k < count && last < 0; ++k) {
      const joined = await askEach({local: () => joinChunk(zep, boundary, left, k === 0),
        remote: {run: "join-chunk", boundary, left, first: k === 0}}, k);
      if (joined.fault !== 0) break;
      left -= joined.validCodes;
      boundary = joined.endBit;
      if (left === 0) [last, lastEnd] = [k, joined.lastEnd];
    }
    // The archive ends with the byte after its last code's: anything else,
    // or a fault, is for the stream decoder to tell.
    if (last < 0 || Math.floor(lastEnd / 8) + 1 !== size) {
      await dropAll();
      return null;
    }
    const handed = await Promise.all(chunks.map((chunk, k) => (k <= last ?
      askEach({local: () => handChunk(zep), remote: {run: "hand-chunk"}}, k) :
      askEach({local: () => zep._zep_web_chunks_end(), remote: {run: "drop-chunk"}}, k))));
    outputParts = handed.slice(0, last + 1).flatMap((chunk) => chunk.parts);
    outputBytes = codes;
    head = handed[0].head;
    restoredInChunks = true;
    workersUsed = count;
    return 0;
  }

  // ---- A file compressed in slices (zep_web_slices.cpp) -------------------

  // Helpers: workers of this same script, each with an engine of its own,
  // for the slices of a file to compress, as zep codes chunks on several
  // threads. The page starts them (a worker of a page from file:// may not
  // start one) and hands each over as a channel to it, at the first file
  // that has a use for them; they are kept for the next.
  const helpers = [];
  let helpersGiven = () => {};
  async function helpersFor(count) {
    if (helpers.length < count) {
      const given = new Promise((resolve) => (helpersGiven = resolve));
      scope.postMessage({kind: "helpers", count: count - helpers.length});
      helpers.push(...(await given));
    }
    return helpers.slice(0, count);
  }

  // The slice this worker holds, between its counting and its coding.
  let sliceInput = 0;
  function endSlice(zep) {
    zep._zep_web_slice_end();
    zep._free(sliceInput);
    sliceInput = 0;
  }

  // Tells `progress` at most every `every` ms.
  function seldom(progress, every = SLICE_PROGRESS_EVERY_MS) {
    let told = 0;
    return (...figures) => {
      const at = performance.now();
      if (at - told < every) return;
      told = at;
      progress(...figures);
    };
  }

  // This worker's slice, bytes [start, end) of the file: read and counted.
  async function countSlice(zep, file, start, end, progress) {
    endSlice(zep);
    pieceBytes = SLICE_PIECE_BYTES;
    sliceInput = zep._malloc(Math.max(1, end - start));
    if (sliceInput === 0) return {fault: zep._zep_web_fault_no_memory()};
    let fault = zep._zep_web_slice_begin(sliceInput, end - start);
    if (fault === 0) {
      fault = await eachPiece(zep, file, start, end, (from) => sliceInput + from,
        (address, size) => zep._zep_web_slice_count(address - sliceInput, size), seldom(progress));
    }
    if (fault !== 0) {
      endSlice(zep);
      return {fault};
    }
    const counts = zep._zep_web_slice_counts() / 8;
    return {fault: 0, counts: zep.HEAPF64.slice(counts, counts + 256)};
  }

  // This worker's slice coded with the file's counts; its bytes after the
  // first as Blobs, and what the join needs.
  function codeSlice(zep, merged, shared, progress) {
    const parts = [];
    taking = (piece) => parts.push(new Blob([piece]));
    onCoded = seldom(progress);
    const counts = zep._malloc(merged.length * 8);
    let fault = zep._zep_web_fault_no_memory();
    if (counts !== 0) {
      zep.HEAPF64.set(merged, counts / 8);
      fault = zep._zep_web_slice_code(counts, shared);
      zep._free(counts);
    }
    taking = takeOutput;
    onCoded = () => {};
    const coded = {fault, parts, wholeBytes: zep._zep_web_slice_whole_bytes(), firstByte: zep._zep_web_slice_first_byte(),
      tailByte: zep._zep_web_slice_tail_byte(), tailBits: zep._zep_web_slice_tail_bits(),
      heapGrown: zep.HEAPU8.length > KEPT_HEAP_BYTES};
    endSlice(zep);
    return coded;
  }

  // A helper's answer to one request; its progress meanwhile to `progress`.
  function ask(helper, request, progress) {
    return new Promise((resolve) => {
      helper.onmessage = (event) => (event.data.kind === "progress" ? progress(event.data.done) : resolve(event.data));
      helper.postMessage(request);
    });
  }

  // What a helper is asked, and answers, over its channel.
  async function helperRun(zep, request, channel) {
    const progress = (done) => channel.postMessage({kind: "progress", done});
    try {
      if (request.run === "count-slice") return await countSlice(zep, request.file, request.start, request.end, progress);
      if (request.run === "decode-chunk") {
        return await decodeChunk(zep, request.file, request.headBytes, request.firstByte, request.lastByte, request.start,
          request.goal, request.first);
      }
      if (request.run === "join-chunk") return joinChunk(zep, request.boundary, request.left, request.first);
      if (request.run === "hand-chunk") return handChunk(zep);
      if (request.run === "drop-chunk") return (zep._zep_web_chunks_end(), {fault: 0});
      return codeSlice(zep, request.merged, request.shared, progress);
    } catch (error) {
      endSlice(zep);
      return {fault: faultOf(zep, error), reason: String((error && error.message) || error)};
    }
  }

  // The file in slices of whole coding chunks, one per worker (this one the
  // last), as many as the cores allow and the file is worth: each read and
  // counted, one code planned, each coded at its place, all joined. Reading
  // and counting is the first half of the bar, coding the second.
  async function compressInSlices(zep, file, progress) {
    const size = chosen.size;
    let fault = zep._zep_web_plan_begin(size);
    if (fault !== 0) return fault;
    const wanted = Math.max(1, Math.min(navigator.hardwareConcurrency || 1, MAX_SLICES, Math.floor(size / MIN_SLICE_BYTES)));
    const remote = await helpersFor(wanted - 1);
    const chunk = zep._zep_web_chunk_bytes();
    const sliceBytes = Math.ceil(size / (remote.length + 1) / chunk) * chunk;
    const slices = [];
    for (let start = 0; start < size; start += sliceBytes) slices.push([start, Math.min(size, start + sliceBytes)]);
    workersUsed = slices.length;
    const done = slices.map(() => 0);
    const told = seldom(progress, PROGRESS_EVERY_MS);
    const tell = (half, k) => (bytes) => {
      done[k] = bytes;
      told(half * size + done.reduce((sum, bytes) => sum + bytes, 0), 2 * size);
    };
    const local = slices.length - 1;
    // The helpers are asked first: this worker's own slice keeps it busy.
    const counted = await Promise.all(slices.map(([start, end], k) => (k === local ?
      countSlice(zep, file, start, end, tell(0, k)) :
      ask(remote[k], {run: "count-slice", file, start, end, size, lastModified: chosen.lastModified}, tell(0, k)))));
    const failed = counted.find((slice) => slice.fault !== 0);
    if (failed) {
      endSlice(zep);
      return failure(failed);
    }
    const counts = zep._malloc(256 * 8);
    if (counts === 0) return zep._zep_web_fault_no_memory();
    for (const slice of counted) {
      zep.HEAPF64.set(slice.counts, counts / 8);
      fault = fault || zep._zep_web_plan_add(counts);
    }
    zep._free(counts);
    if (fault === 0) fault = zep._zep_web_plan_front();
    if (fault !== 0) {
      endSlice(zep);
      return failure({fault});
    }
    const mergedAt = zep._zep_web_plan_merged() / 8;
    const merged = zep.HEAPF64.slice(mergedAt, mergedAt + 256);
    done.fill(0);
    const coded = await Promise.all(slices.map((slice, k) => (k === local ?
      codeSlice(zep, merged, zep._zep_web_plan_shared(k), tell(1, k)) :
      ask(remote[k], {run: "code-slice", merged, shared: zep._zep_web_plan_shared(k)}, tell(1, k)))));
    const codeFailed = coded.find((slice) => slice.fault !== 0);
    if (codeFailed) return failure(codeFailed);
    for (const slice of coded) {
      const first = zep._zep_web_join(slice.wholeBytes, slice.firstByte, slice.tailByte, slice.tailBits);
      if (first >= 0) outputParts.push(new Uint8Array([first]));
      outputParts.push(...slice.parts);
      outputBytes += slice.wholeBytes;
    }
    outputParts.push(new Uint8Array([zep._zep_web_join_end()]));
    outputBytes += 1;
    // A helper's memory that grew goes with the worker, as this one's does.
    if (coded.some((slice) => slice.heapGrown)) sliceHeapGrown = true;
    return 0;
  }

  // A slice's fault, with the browser's words when it had them.
  function failure(slice) {
    failedReason = slice.reason;
    return slice.fault;
  }

  // zep-up's name for the archive of a file of this name, by the programs'
  // own rule.
  function archiveNameOf(zep, name) {
    const size = zep.lengthBytesUTF8(name) + 1;
    const address = zep._malloc(size);
    if (address === 0) return null;
    zep.stringToUTF8(name, address, size);
    const archiveName = zep.UTF8ToString(zep._zep_web_archive_name(address));
    zep._free(address);
    return archiveName;
  }

  async function run(zep, kind, file) {
    outputParts = [];
    outputBytes = 0;
    head = new Uint8Array(0);
    failedReason = undefined;
    sliceHeapGrown = false;
    workersUsed = 1;
    pieceBytes = kind === "restore" ? RESTORE_PIECE_BYTES : COMPRESS_PIECE_BYTES;
    const input = zep._malloc(pieceBytes);
    if (input === 0) return {kind: "failed", fault: zep._zep_web_fault_no_memory()};
    const progress = (done, total) => scope.postMessage({kind: "progress", done, total});
    const started = performance.now();
    let fault;
    try {
      fault = await (kind === "compress" ? compress : restore)(zep, file, input, progress);
    } finally {
      zep._free(input);
    }
    const seconds = (performance.now() - started) / 1000;
    const heapGrown = zep.HEAPU8.length > KEPT_HEAP_BYTES || sliceHeapGrown;
    if (fault !== 0) {
      outputParts = [];
      return {kind: "failed", fault, reason: failedReason, heapGrown};
    }
    const answer = {
      kind: "finished",
      archiveName: kind === "compress" ? archiveNameOf(zep, file.name) : null,
      // A type of its own, so that the browser adds no extension of its
      // guessing to the name saved.
      output: new Blob(outputParts, {type: "application/octet-stream"}),
      outputBytes,
      head,
      archives: kind === "restore" && !restoredInChunks ? zep._zep_web_restore_archives() : 1,
      trailingBytes: kind === "restore" && !restoredInChunks ? zep._zep_web_restore_trailing_bytes() : 0,
      seconds,
      heapGrown,
      workers: workersUsed,
    };
    outputParts = [];
    return answer;
  }

  // Where the library's output goes: into the run's output, or, coding a
  // slice, into the slice's own pieces.
  function takeOutput(piece) {
    if (head.length < HEAD_BYTES) {
      const grown = new Uint8Array(Math.min(HEAD_BYTES, head.length + piece.length));
      grown.set(head);
      grown.set(piece.subarray(0, grown.length - head.length), head.length);
      head = grown;
    }
    outputParts.push(new Blob([piece]));
    outputBytes += piece.length;
  }
  let taking = takeOutput;

  // What the browser threw reading a file (it was removed or changed
  // meanwhile) or growing the module's memory, as a fault.
  function faultOf(zep, error) {
    const unreadable = error && (error.name === "NotReadableError" || error.name === "NotFoundError");
    return unreadable ? zep._zep_web_fault_io() : zep._zep_web_fault_no_memory();
  }

  const moduleSettings = {
    onZepOutput(address, size) {
      taking(heap.HEAPU8.subarray(address, address + size));
    },
    onZepCoded(bytes) {
      onCoded(bytes);
    },
  };
  // A module that cannot be compiled or started (damaged, or refused by the
  // browser) is said to the page, which would otherwise wait for "ready".
  const broken = (reason) => scope.postMessage({kind: "broken", reason: String((reason && reason.message) || reason)});
  moduleSettings.onAbort = broken;
  createZepModule(moduleSettings).catch(broken).then((zep) => {
    if (!zep) return;
    heap = zep;
    scope.onmessage = async (event) => {
      if (event.data.run === "helpers") {
        helpersGiven(event.data.ports);
        return;
      }
      if (event.data.run === "serve") {
        // This worker is a helper: its requests come over the channel.
        const channel = event.data.port;
        channel.onmessage = async (request) => {
          chosen = request.data;
          channel.postMessage(await helperRun(zep, request.data, channel));
        };
        return;
      }
      let answer;
      chosen = event.data;
      {
        try {
          answer = await run(zep, event.data.run, event.data.file);
        } catch (error) {
          answer = {kind: "failed", fault: faultOf(zep, error), reason: String((error && error.message) || error)};
        }
      }
      scope.postMessage(answer);
    };
    scope.postMessage({
      kind: "ready",
      faults: faultTexts(zep, zep._zep_web_fault_message),
      faultKinds: faultTexts(zep, zep._zep_web_fault_kind),
      // The library's text for a value no fault has.
      generalFault: zep.UTF8ToString(zep._zep_web_fault_message(-1)),
      cancelledFault: zep._zep_web_fault_cancelled(),
      tooLongFault: zep._zep_web_fault_input_too_long(),
      maxInputBytes: zep._zep_web_max_input_bytes(),
      version: zep.UTF8ToString(zep._zep_web_version()),
    });
  });
}
