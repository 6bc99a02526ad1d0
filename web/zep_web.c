/* SPDX-License-Identifier: MIT */
/* The worker's side of libzep in WebAssembly, over include/zep/zep.h: the
 * worker's script hands a file in pieces, and each full piece of output is
 * handed back to the script (zep_web_take_output) as it is made, so memory
 * holds one piece of input, one of output, and what the script keeps.
 *
 * Restoring goes through the stream decoder, archive after archive, as
 * `zep -d` restores joined archives: after the first, bytes that begin no
 * archive are trailing bytes, left alone. Compressing is the two passes for
 * callers: the pieces counted, then the same pieces coded; a file that fits
 * in memory is compressed from there (zep_web_whole.cpp). One run at a time
 * per worker; figures are handed back as doubles, exact below 2^53. */
#include <emscripten/emscripten.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "zep/zep.h"

/* The output handed back at a time; the script reads input pieces of its
 * own size. Each piece becomes a Blob, which costs the browser about as much
 * per piece as per megabyte: 64 MiB took 49 ms in 4 MiB pieces, 43 ms in
 * 16 MiB ones, 27 ms in one. */
#define OUTPUT_PIECE_BYTES ((size_t)16 << 20)
EMSCRIPTEN_KEEPALIVE size_t zep_web_output_piece_bytes(void) { return OUTPUT_PIECE_BYTES; }

/* Also zep_web_whole.cpp's. */
EM_JS(void, zep_web_take_output, (const void* bytes, size_t size), { Module["onZepOutput"](bytes, size); })

static uint8_t* output_piece;

static int make_output_piece(void) {
  if (output_piece == NULL) output_piece = malloc(OUTPUT_PIECE_BYTES);
  return output_piece != NULL;
}

static void hand_back(zep_out_buffer* out) {
  if (out->pos > 0) zep_web_take_output(out->dst, out->pos);
  out->pos = 0;
}

static zep_out_buffer output_buffer(void) {
  zep_out_buffer out = {sizeof(zep_out_buffer), output_piece, OUTPUT_PIECE_BYTES, 0};
  return out;
}

/* ---- Restoring ---------------------------------------------------------- */

static struct {
  zep_stream_decoder* decoder;
  int64_t input_bytes;   /* the whole file's length */
  int64_t taken;         /* input bytes handed to the decoder so far */
  int64_t archive_start; /* where the archive being decoded began */
  int64_t archives;      /* whole archives restored */
  int64_t restored_bytes;
  int64_t trailing_bytes;
  int trailing; /* the rest begins no archive: read no more of it */
} restore;

/* A fault in an archive after the first whose header and tree did not pass
 * marks the bytes from its start on as trailing; any other fault is one. */
static int after_fault(int fault) {
  if (fault == ZEP_OK) return ZEP_OK;
  zep_archive_info info = {sizeof(zep_archive_info), 0, 0, 0, 0, 0, 0};
  if (restore.archives > 0 && fault != ZEP_FAULT_CANCELLED && fault != ZEP_FAULT_NO_MEMORY &&
      zep_stream_decoder_info(restore.decoder, &info) != ZEP_OK) {
    restore.trailing = 1;
    restore.trailing_bytes = restore.input_bytes - restore.archive_start;
    return ZEP_OK;
  }
  return fault;
}

EMSCRIPTEN_KEEPALIVE int zep_web_restore_begin(double input_bytes) {
  zep_stream_decoder_free(restore.decoder);
  memset(&restore, 0, sizeof restore);
  restore.input_bytes = (int64_t)input_bytes;
  restore.decoder = zep_stream_decoder_create(NULL);
  if (restore.decoder == NULL || !make_output_piece()) return ZEP_FAULT_NO_MEMORY;
  return ZEP_OK;
}

/* The next piece of the file; `last` says it ends the file. */
EMSCRIPTEN_KEEPALIVE int zep_web_restore_piece(const void* piece, size_t size, int last) {
  zep_in_buffer in = {sizeof(zep_in_buffer), piece, size, 0};
  zep_out_buffer out = output_buffer();
  while (!restore.trailing) {
    int status = 0;
    const size_t before = in.pos;
    const int fault = zep_stream_decode(restore.decoder, &out, &in, &status);
    restore.taken += (int64_t)(in.pos - before);
    if (fault != ZEP_OK) {
      hand_back(&out);
      return after_fault(fault);
    }
    if (status == ZEP_STREAM_NEEDS_ROOM) {
      hand_back(&out);
    } else if (status == ZEP_STREAM_DONE) {
      zep_archive_info info = {sizeof(zep_archive_info), 0, 0, 0, 0, 0, 0};
      zep_stream_decoder_info(restore.decoder, &info);
      restore.archives += 1;
      restore.restored_bytes += info.original_size;
      restore.archive_start = restore.taken;
      zep_stream_decoder_reset(restore.decoder);
      /* What follows the archive in this piece is the next one's. */
      if (in.pos == in.size) break;
    } else {
      break;
    }
  }
  hand_back(&out);
  /* At the end, an archive begun and not done is cut off, or no archive at
   * all when it is a later one whose tree never passed. */
  if (last && !restore.trailing && (restore.archive_start < restore.input_bytes || restore.archives == 0)) {
    return after_fault(zep_stream_decoder_finish(restore.decoder));
  }
  return ZEP_OK;
}

EMSCRIPTEN_KEEPALIVE double zep_web_restore_archives(void) { return (double)restore.archives; }
EMSCRIPTEN_KEEPALIVE double zep_web_restore_bytes(void) { return (double)restore.restored_bytes; }
EMSCRIPTEN_KEEPALIVE double zep_web_restore_trailing_bytes(void) { return (double)restore.trailing_bytes; }
/* Whether the rest of the file is trailing bytes, which need not be read. */
EMSCRIPTEN_KEEPALIVE int zep_web_restore_trailing(void) { return restore.trailing; }

EMSCRIPTEN_KEEPALIVE void zep_web_restore_end(void) {
  zep_stream_decoder_free(restore.decoder);
  restore.decoder = NULL;
}

/* ---- Compressing -------------------------------------------------------- */

static struct {
  uint64_t counts[256];
  zep_encoder* encoder;
  int64_t archive_bytes;
} compress;

EMSCRIPTEN_KEEPALIVE int zep_web_compress_begin(void) {
  zep_encoder_free(compress.encoder);
  memset(&compress, 0, sizeof compress);
  return make_output_piece() ? ZEP_OK : ZEP_FAULT_NO_MEMORY;
}

/* The first pass: each piece counted. */
EMSCRIPTEN_KEEPALIVE void zep_web_compress_count(const void* piece, size_t size) {
  zep_count_bytes(compress.counts, piece, size);
}

/* Between the passes: the tree, and the archive's exact length. */
EMSCRIPTEN_KEEPALIVE int zep_web_compress_plan(void) {
  return zep_encoder_create(compress.counts, NULL, &compress.encoder, &compress.archive_bytes);
}

EMSCRIPTEN_KEEPALIVE double zep_web_compress_archive_bytes(void) { return (double)compress.archive_bytes; }

/* The second pass: the same pieces in the same order; `piece` NULL ends
 * the input, and the completion bits follow. */
EMSCRIPTEN_KEEPALIVE int zep_web_compress_code(const void* piece, size_t size) {
  zep_in_buffer in = {sizeof(zep_in_buffer), piece, size, 0};
  zep_out_buffer out = output_buffer();
  for (;;) {
    int status = 0;
    const int fault = zep_encode(compress.encoder, &out, piece != NULL ? &in : NULL, &status);
    if (fault != ZEP_OK) return fault;
    if (status == ZEP_STREAM_NEEDS_ROOM) {
      hand_back(&out);
    } else if (status == ZEP_STREAM_DONE || piece != NULL) {
      break;
    }
  }
  hand_back(&out);
  return ZEP_OK;
}

EMSCRIPTEN_KEEPALIVE void zep_web_compress_end(void) {
  zep_encoder_free(compress.encoder);
  compress.encoder = NULL;
}

/* ---- What the script names ---------------------------------------------- */

EMSCRIPTEN_KEEPALIVE const char* zep_web_fault_message(int fault) { return zep_fault_message(fault); }
EMSCRIPTEN_KEEPALIVE int zep_web_fault_count(void) { return ZEP_FAULT_COUNT; }
/* The faults the script names itself: a file the browser cannot read,
 * memory the module cannot grow into, a run the user stopped, a file too
 * long for the format. */
EMSCRIPTEN_KEEPALIVE int zep_web_fault_io(void) { return ZEP_FAULT_IO; }
EMSCRIPTEN_KEEPALIVE int zep_web_fault_no_memory(void) { return ZEP_FAULT_NO_MEMORY; }
EMSCRIPTEN_KEEPALIVE int zep_web_fault_cancelled(void) { return ZEP_FAULT_CANCELLED; }
EMSCRIPTEN_KEEPALIVE int zep_web_fault_input_too_long(void) { return ZEP_FAULT_INPUT_TOO_LONG; }
EMSCRIPTEN_KEEPALIVE double zep_web_max_input_bytes(void) { return (double)ZEP_MAX_INPUT_BYTES; }
/* What a fault means to whoever chose the file, as a key of the page's own
 * plain sentences, which come before the library's exact line. */
EMSCRIPTEN_KEEPALIVE const char* zep_web_fault_kind(int fault) {
  switch (fault) {
    case ZEP_FAULT_SHORT_HEADER: return "short";
    case ZEP_FAULT_SIZE_OUT_OF_RANGE:
    case ZEP_FAULT_NODE_COUNT:
    case ZEP_FAULT_ROOT_RANGE:
    case ZEP_FAULT_CHILD_RANGE:
    case ZEP_FAULT_NOT_ONE_TREE:
    case ZEP_FAULT_LEAF_ROOT: return "not-archive";
    case ZEP_FAULT_ABSENT_CHILD: return "damaged";
    case ZEP_FAULT_CUT_OFF: return "cut-off";
    case ZEP_FAULT_INPUT_TOO_LONG: return "too-long";
    case ZEP_FAULT_INPUT_EMPTY: return "empty";
    case ZEP_FAULT_TREE_TOO_DEEP: return "too-deep";
    /* In the page, a file the browser could no longer read as chosen. */
    case ZEP_FAULT_INPUT_CHANGED:
    case ZEP_FAULT_IO: return "unreadable";
    case ZEP_FAULT_CANCELLED: return "cancelled";
    case ZEP_FAULT_NO_MEMORY: return "no-memory";
    default: return "internal";
  }
}
EMSCRIPTEN_KEEPALIVE const char* zep_web_version(void) { return zep_version_string(); }
