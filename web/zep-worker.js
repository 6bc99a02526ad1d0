// SPDX-License-Identifier: MIT
// The worker: runs libzep (WebAssembly) on one file at a time, away from the
// page, so that the page keeps drawing while a file is coded. The page makes
// a worker of this function's text together with the module's
// (zep-engine.js), which works from file:// as from any host. The file is
// read in pieces (File.slice), so memory holds a few pieces of it, except a
// file to compress of up to 256 MiB, held whole; the output goes to the page
// piece by piece. A run is stopped by ending the worker, which starts the
// next one clean.
//
// In:  {run: "compress" | "restore", file: File, size, lastModified}: the file's
//       length and time when it was chosen
// Out: {kind: "ready", faults: [one text per fault], faultKinds: [one key per fault], generalFault,
//       cancelledFault, tooLongFault, maxInputBytes, version}
//      {kind: "progress", done, total}
//      {kind: "finished", output: Blob, outputBytes, head, archives, trailingBytes, seconds, heapGrown,
//       archiveName: zep-up's name for a compressed file's archive}
//      {kind: "failed", fault, reason, heapGrown}: reason the browser's words, when it had them;
//       heapGrown: the worker's memory is best let go with it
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
  let pieceBytes = COMPRESS_PIECE_BYTES;
  // Pieces being read at once, the one coded next among them.
  const READS_AHEAD = 4;
  // A file up to this length is compressed whole in memory, in one call of
  // the library: read once, not twice, and coded by its fastest path.
  const WHOLE_FILE_BYTES = 256 << 20;
  // The module's memory never shrinks: past this, the page starts a new
  // worker for the next file, and the memory goes with this one.
  const KEPT_HEAP_BYTES = 320 << 20;
  // The least time between two messages of progress.
  const PROGRESS_EVERY_MS = 40;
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
  // What the library's own progress is told to (compressing in one call).
  let onProgress = () => {};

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

  // Reads the file piece by piece into the module's memory, at `place(start)`
  // for the piece from `start`, and hands each to `use(address, size,
  // last)`, which returns a fault or 0, then tells `progress` the bytes
  // done; `stop()` ends the reading early. The next pieces are read while
  // the library works on this one.
  async function eachPiece(zep, file, place, use, progress, stop = () => false) {
    unchanged(file);
    const reads = [];
    let readFrom = 0;
    const readAhead = () => {
      while (reads.length < READS_AHEAD && readFrom < chosen.size) {
        const end = Math.min(chosen.size, readFrom + pieceBytes);
        reads.push(file.slice(readFrom, end).arrayBuffer());
        readFrom = end;
      }
    };
    for (let start = 0; ;) {
      readAhead();
      const bytes = new Uint8Array(await (reads.shift() || Promise.resolve(new ArrayBuffer(0))));
      const end = start + bytes.length;
      if (bytes.length !== Math.min(pieceBytes, chosen.size - start)) throw new ChangedFile();
      readAhead();
      const address = place(start);
      zep.HEAPU8.set(bytes, address);
      const fault = use(address, bytes.length, end === chosen.size);
      if (fault !== 0) return fault;
      progress(end);
      if (end === chosen.size || stop()) return 0;
      start = end;
    }
  }

  async function restore(zep, file, input, progress) {
    if (zep._zep_web_restore_begin(chosen.size) !== 0) return zep._zep_web_fault_no_memory();
    try {
      return await eachPiece(zep, file, () => input, (address, size, last) => zep._zep_web_restore_piece(address, size, last),
        (done) => progress(done, chosen.size), () => zep._zep_web_restore_trailing() !== 0);
    } finally {
      zep._zep_web_restore_end();
    }
  }

  async function compress(zep, file, input, progress) {
    if (chosen.size > zep._zep_web_max_input_bytes()) return zep._zep_web_fault_input_too_long();
    if (chosen.size <= WHOLE_FILE_BYTES) return compressWhole(zep, file, progress);
    if (zep._zep_web_compress_begin() !== 0) return zep._zep_web_fault_no_memory();
    try {
      // Counting is the first reading, coding the second: half the bar each.
      const total = 2 * chosen.size;
      let fault = await eachPiece(zep, file, () => input, (address, size) => (zep._zep_web_compress_count(address, size), 0),
        (done) => progress(done, total));
      if (fault === 0) fault = zep._zep_web_compress_plan();
      if (fault === 0) {
        fault = await eachPiece(zep, file, () => input, (address, size) => zep._zep_web_compress_code(address, size),
          (done) => progress(chosen.size + done, total));
      }
      if (fault === 0) fault = zep._zep_web_compress_code(0, 0);
      return fault;
    } finally {
      zep._zep_web_compress_end();
    }
  }

  // Reading is the first half of the bar, coding the second.
  async function compressWhole(zep, file, progress) {
    const whole = zep._malloc(Math.max(1, chosen.size));
    if (whole === 0) return zep._zep_web_fault_no_memory();
    const coded = zep._zep_web_progress_coded();
    // The library tells its progress far more often than a bar can show:
    // a message each time would cost more than the coding.
    let told = 0;
    onProgress = (stage, bytes) => {
      const now = performance.now();
      if (stage !== coded || now - told < PROGRESS_EVERY_MS) return;
      told = now;
      progress(chosen.size + bytes, 2 * chosen.size);
    };
    try {
      await eachPiece(zep, file, (start) => whole + start, () => 0, (done) => progress(done, 2 * chosen.size));
      return zep._zep_web_compress_whole(whole, chosen.size);
    } finally {
      onProgress = () => {};
      zep._free(whole);
    }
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
    const heapGrown = zep.HEAPU8.length > KEPT_HEAP_BYTES;
    if (fault !== 0) {
      outputParts = [];
      return {kind: "failed", fault, heapGrown};
    }
    const answer = {
      kind: "finished",
      archiveName: kind === "compress" ? archiveNameOf(zep, file.name) : null,
      // A type of its own, so that the browser adds no extension of its
      // guessing to the name saved.
      output: new Blob(outputParts, {type: "application/octet-stream"}),
      outputBytes,
      head,
      archives: kind === "restore" ? zep._zep_web_restore_archives() : 1,
      trailingBytes: kind === "restore" ? zep._zep_web_restore_trailing_bytes() : 0,
      seconds,
      heapGrown,
    };
    outputParts = [];
    return answer;
  }

  const moduleSettings = {
    onZepOutput(address, size) {
      const piece = heap.HEAPU8.subarray(address, address + size);
      if (head.length < HEAD_BYTES) {
        const grown = new Uint8Array(Math.min(HEAD_BYTES, head.length + size));
        grown.set(head);
        grown.set(piece.subarray(0, grown.length - head.length), head.length);
        head = grown;
      }
      outputParts.push(new Blob([piece]));
      outputBytes += size;
    },
    onZepProgress(stage, bytes) {
      onProgress(stage, bytes);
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
      let answer;
      try {
        chosen = event.data;
        answer = await run(zep, event.data.run, event.data.file);
      } catch (error) {
        // The browser could not read the file (it was removed or changed
        // meanwhile), or the module's memory could not grow.
        const unreadable = error && (error.name === "NotReadableError" || error.name === "NotFoundError");
        answer = {kind: "failed", fault: unreadable ? zep._zep_web_fault_io() : zep._zep_web_fault_no_memory(),
          reason: String((error && error.message) || error)};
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
