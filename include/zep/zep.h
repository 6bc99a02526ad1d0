/* SPDX-License-Identifier: MIT */
/* libzep: the ZeP archive format and its coders, for any program and any
 * language. A plain C interface (C99 and later; valid C++ as well).
 *
 * An archive is an 8-byte little-endian header (the restored length, the
 * last tree record's index, the root record's index), then one bit stream,
 * most significant bit first: the code tree as node records, the code of
 * every input byte, and zero bits that complete the last byte; docs/format.md
 * describes it bit by bit, with a worked example. The library writes archives
 * bit for bit as zep-up does and restores every archive zep-up writes; a file
 * that is no valid archive is refused with a fault before any restored byte
 * is handed out as complete.
 *
 * Conventions of every call:
 * - Results are ints: ZEP_OK (0) for success, else one ZEP_FAULT_ value per
 *   kind of fault. zep_fault_message() names it in a user's terms.
 * - Nothing is printed, nothing exits, no C++ exception leaves a call, no
 *   signal is raised: also when memory runs out, on the calling thread or on
 *   any thread the library started (ZEP_FAULT_NO_MEMORY).
 * - With ZEP_FAULT_IO, errno holds the failed system call's error number
 *   when the call returns.
 * - The library keeps no global state: calls on different threads with
 *   different handles never meet, and a handle may be used by one thread at
 *   a time (zep_options: see below). A call blocks its thread until it is
 *   done; it holds no lock a caller could wait on, so a language runtime may
 *   let go of its own lock (Python's GIL) around any call.
 * - Structs that the library fills or reads carry their own size as their
 *   first field (`struct_size`): set it to sizeof the struct before the call,
 *   so that a later library with longer structs still serves an older
 *   program. A size below the one this header declares is ZEP_FAULT_ARGUMENT.
 * - Files are passed as open descriptors that stay the caller's: the library
 *   never closes them, and the caller decides where bytes come from and go to
 *   (a temporary file, a pipe) and keeps the files' safety in its own hands.
 * - Threads: a call runs on the calling thread and, for large inputs, on
 *   helper threads it starts and joins before it returns. `threads` counts
 *   them all, the calling thread included; 0 lets the library choose (one
 *   thread per few MiB of work), or the count the environment variable
 *   ZEP_THREADS holds when it is a positive number. Never more than
 *   zep_usable_cores(). A helper the system refuses is done without.
 */
#ifndef ZEP_ZEP_H
#define ZEP_ZEP_H

#include <stddef.h>
#include <stdint.h>

/* A Windows program calls the DLL's functions through its import table,
 * unless it links the static library (its build defines ZEP_STATIC); the
 * library's own build defines ZEP_BUILDING_DLL. */
#if defined(_WIN32)
#if defined(ZEP_BUILDING_DLL)
#define ZEP_API __declspec(dllexport)
#elif defined(ZEP_STATIC)
#define ZEP_API
#else
#define ZEP_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define ZEP_API __attribute__((visibility("default")))
#else
#define ZEP_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Version ------------------------------------------------------------ */

#define ZEP_VERSION_MAJOR 3
#define ZEP_VERSION_MINOR 1
#define ZEP_VERSION_PATCH 0
#define ZEP_VERSION_NUMBER (ZEP_VERSION_MAJOR * 10000 + ZEP_VERSION_MINOR * 100 + ZEP_VERSION_PATCH)
#define ZEP_VERSION_STRING "3.1.0"

/* The version of the library the program runs with (which may be newer than
 * the header it was built with): ZEP_VERSION_NUMBER's and
 * ZEP_VERSION_STRING's values. The string is static. */
ZEP_API unsigned zep_version_number(void);
ZEP_API const char* zep_version_string(void);

/* ---- Results ------------------------------------------------------------ */

enum {
  ZEP_OK = 0,
  /* The archive: what a damaged archive or another kind of file claims. */
  ZEP_FAULT_SHORT_HEADER = 1,      /* shorter than its 8-byte header */
  ZEP_FAULT_SIZE_OUT_OF_RANGE = 2, /* announces no bytes to restore (originalSize < 1) */
  ZEP_FAULT_NODE_COUNT = 3,        /* lastNode outside 1..510 */
  ZEP_FAULT_ROOT_RANGE = 4,        /* rootNode outside 0..lastNode */
  ZEP_FAULT_CHILD_RANGE = 5,       /* a record names a record that is not there */
  ZEP_FAULT_NOT_ONE_TREE = 6,      /* the records do not form one tree */
  ZEP_FAULT_LEAF_ROOT = 7,         /* the root record is a leaf */
  ZEP_FAULT_ABSENT_CHILD = 8,      /* a code leads to a missing branch */
  ZEP_FAULT_CUT_OFF = 9,           /* the archive ends before its last code */
  /* The input to compress. */
  ZEP_FAULT_INPUT_TOO_LONG = 10,   /* more than ZEP_MAX_INPUT_BYTES */
  ZEP_FAULT_INPUT_EMPTY = 11,      /* nothing to compress */
  ZEP_FAULT_TREE_TOO_DEEP = 12,    /* a code would need more than 41 bits */
  ZEP_FAULT_INPUT_CHANGED = 13,    /* the bytes coded are not the bytes counted */
  /* The run. */
  ZEP_FAULT_IO = 14,               /* a system call failed: errno holds its error */
  ZEP_FAULT_CANCELLED = 15,        /* the run was cancelled (zep_options_cancel) */
  ZEP_FAULT_NO_MEMORY = 16,        /* memory (or a thread the run needs) ran out */
  /* The caller's side of a call. */
  ZEP_FAULT_DST_TOO_SMALL = 17,    /* the output buffer cannot hold the result */
  ZEP_FAULT_SIZE_LIMIT = 18,       /* the archive restores more than the options allow */
  ZEP_FAULT_ARGUMENT = 19,         /* a null pointer, a struct_size too small, a call out of order */
  /* Since 3.1. */
  ZEP_FAULT_NOT_REGULAR_FILE = 20  /* zep_compress_fd: the input is a pipe, a socket or a device */
};
/* One more than the highest fault: for tables indexed by fault. A later
 * release adds faults after the last one, and a call of an earlier release
 * may then return them (zep_compress_fd does ZEP_FAULT_NOT_REGULAR_FILE
 * since 3.1): a table of an older header checks the range first, as
 * zep_fault_message does. */
#define ZEP_FAULT_COUNT 21

/* One line for the fault, in a user's terms ("Not a valid archive: it ends
 * before its last code"); "" for ZEP_OK, a general text for values no fault
 * has. Static: never freed, the same for every thread. */
ZEP_API const char* zep_fault_message(int fault);

/* The longest input the format holds: every count must fit its 32-bit
 * weight with the bias of 256 that the tree construction adds. */
#define ZEP_MAX_INPUT_BYTES ((int64_t)2147483647 - 256)

/* The cores this process may run on: the machine's count narrowed by the CPU
 * affinity it was started with (taskset, a container's cpuset). At least 1.
 * No call runs on more threads; a program that runs calls side by side
 * should hold itself to it too. */
ZEP_API unsigned zep_usable_cores(void);

/* ---- Options ------------------------------------------------------------ */

/* How a run may go. Opaque: its layout is the library's, so it may grow.
 * A call takes a `const zep_options*`, or NULL for the defaults (the library
 * chooses the threads, no progress, no limit, no cancellation).
 *
 * Thread-safety: one options handle may serve calls on several threads at
 * once as long as no setter runs meanwhile; zep_options_cancel may be called
 * at any time from any thread, and from a signal handler. */
typedef struct zep_options zep_options;

/* NULL when memory runs out. Freed with zep_options_free (NULL is fine). */
ZEP_API zep_options* zep_options_create(void);
ZEP_API void zep_options_free(zep_options* options);

/* Threads for one call, the calling one included (see the conventions
 * above); 0, the default, lets the library choose. A negative count is
 * ZEP_FAULT_ARGUMENT. */
ZEP_API int zep_options_set_threads(zep_options* options, int threads);

/* What a progress callback hears. */
enum {
  ZEP_PROGRESS_COUNTED = 1,  /* compressing: input bytes counted so far (the first reading) */
  ZEP_PROGRESS_CODED = 2,    /* compressing: input bytes coded so far; `archive_bytes` the
                                archive's length up to them (header, records, whole code bytes) */
  ZEP_PROGRESS_RESTORED = 3  /* restoring or testing: bytes restored so far */
};
/* Called on the calling thread, at the moments a progress display may be
 * redrawn (not for every byte); every figure only grows within a stage, and
 * a run that succeeds ends on its whole figure. `archive_bytes` is 0 outside
 * ZEP_PROGRESS_CODED. A nonzero return cancels the run, as
 * zep_options_cancel does. The callback must not call into the library with
 * the same options. */
typedef int (*zep_progress_fn)(void* user, int stage, int64_t bytes, int64_t archive_bytes);
/* NULL switches the progress off. `user` is handed to every call of it. */
ZEP_API int zep_options_set_progress(zep_options* options, zep_progress_fn progress, void* user);

/* Stops every run under these options at its next step or piece of work,
 * with ZEP_FAULT_CANCELLED; a read that waits for a pipe is broken off
 * within a few milliseconds. Stays raised until zep_options_reset_cancel.
 * Lock-free: callable from any thread and from a signal handler. NULL is
 * ignored. */
ZEP_API void zep_options_cancel(zep_options* options);
ZEP_API void zep_options_reset_cancel(zep_options* options);
ZEP_API int zep_options_cancelled(const zep_options* options); /* 0 for NULL */
/* Makes `options` use the cancel flag of `with` (which must outlive it):
 * cancelling either cancels the runs of both. A program that stops many
 * calls at once (one stop signal for all its jobs) raises one flag. */
ZEP_API int zep_options_share_cancel(zep_options* options, const zep_options* with);

/* The most bytes a restore under these options may produce; an archive that
 * announces more (all archives of a series together) is refused with
 * ZEP_FAULT_SIZE_LIMIT before any room for them is taken and before any byte
 * is written. 0, the default, is no limit but the format's. */
ZEP_API int zep_options_set_restored_limit(zep_options* options, int64_t max_restored_bytes);

/* With a nonzero `on`, a call that writes a file descriptor starts the disk
 * writes of what it wrote a few MiB at a time, so that the caller's final
 * fsync has little left to do. For an output that will be synced; a pipe or
 * a device is written as without it. Off by default. */
ZEP_API int zep_options_set_writeback(zep_options* options, int on);

/* ---- What an archive says ---------------------------------------------- */

typedef struct zep_archive_info {
  size_t struct_size;     /* sizeof(zep_archive_info), set by the caller */
  int64_t original_size;  /* bytes the archive restores */
  int32_t last_node;      /* the header's last record index */
  int32_t root_node;      /* the header's root record index */
  int32_t leaf_count;     /* byte values with a code */
  int32_t tree_depth;     /* the longest code, in bits */
  int64_t archive_bytes;  /* the archive's length, when known; else 0 */
} zep_archive_info;

/* What a run over archives that follow one another in one stream found
 * (`cat a.zep b.zep`). An archive's length is exact, from a pipe as well. */
typedef struct zep_series {
  size_t struct_size;      /* sizeof(zep_series), set by the caller */
  int64_t archives;        /* whole archives restored (or tested) */
  int64_t restored_bytes;  /* their original sizes together */
  int64_t archive_bytes;   /* their lengths together, with transfer padding */
  /* Bytes after the last archive that begin no archive (their header or
   * tree records fail the checks, or they are fewer than a header): left
   * alone, the run still succeeds. The caller decides whether to warn.
   * Transfer padding, fewer than 128 bytes after the last archive that are
   * all 0x00 or all 0x1A, is none: it counts with archive_bytes. */
  int64_t trailing_bytes;
} zep_series;

/* Reads and checks the header and the tree records, decoding nothing. With
 * the archive's length known (a buffer, a regular file) it also checks that
 * the archive is long enough for the bytes it announces (ZEP_FAULT_CUT_OFF);
 * `info->archive_bytes` is then that length, which is the archive's own
 * only when nothing follows it (zep_decompress_ex, since 3.1, tells where
 * the first of joined archives ends). Faults: the archive faults but
 * ZEP_FAULT_ABSENT_CHILD; ZEP_FAULT_IO; ZEP_FAULT_ARGUMENT. `info` is filled
 * on success only. Memory: a few dozen KiB, freed before the return. The
 * descriptor is read from its current position on; the reader reads ahead
 * in blocks, so where it is left is unspecified: seek back if it matters. */
ZEP_API int zep_read_info(const void* archive, size_t archive_size, zep_archive_info* info);
ZEP_API int zep_read_info_fd(int archive_fd, zep_archive_info* info);

/* ---- Buffers ------------------------------------------------------------ */

/* The most bytes an archive of `input_size` bytes can take: header, the
 * largest tree and 41 bits per byte. 0 when no archive holds that many
 * (0 bytes, or more than ZEP_MAX_INPUT_BYTES), and 0 when the bound is more
 * than a size_t holds (on a machine with a 32-bit size_t, inputs of more
 * than about 838 million bytes): such an input is compressed to a file
 * or in pieces by the encoder below. A buffer of this size always suffices
 * for zep_compress. */
ZEP_API size_t zep_compress_bound(size_t input_size);

/* Compresses src[0..src_size) into dst, whose capacity is dst_capacity.
 * The archive is bit for bit zep-up's. Returns ZEP_OK with *archive_size the
 * archive's length; ZEP_FAULT_DST_TOO_SMALL when it would not fit, with
 * *archive_size the length it needs (found after counting, before coding:
 * capacity 0 asks for the length alone); ZEP_FAULT_INPUT_EMPTY,
 * ZEP_FAULT_INPUT_TOO_LONG, ZEP_FAULT_TREE_TOO_DEEP, ZEP_FAULT_CANCELLED,
 * ZEP_FAULT_NO_MEMORY, ZEP_FAULT_ARGUMENT. Nothing is ever written past
 * dst_capacity; on a fault dst's contents are unspecified. Memory: about
 * 100 KiB and a few MiB per helper thread, all freed before the return. */
ZEP_API int zep_compress(const void* src, size_t src_size, void* dst, size_t dst_capacity, size_t* archive_size,
                         const zep_options* options);

/* Restores the archive at the start of src[0..src_size) into dst; bytes
 * after that archive are not looked at. The restored length is the header's
 * originalSize (zep_read_info tells it before). Returns ZEP_OK with
 * *restored_size set; ZEP_FAULT_DST_TOO_SMALL (with *restored_size the
 * length needed) when dst_capacity is below it, found from the header and
 * tree before any byte is written; the archive faults; ZEP_FAULT_SIZE_LIMIT;
 * ZEP_FAULT_CANCELLED; ZEP_FAULT_NO_MEMORY; ZEP_FAULT_ARGUMENT. Nothing is
 * written past dst_capacity; on a fault some of dst may hold decoded bytes,
 * which are not the archive's content. Memory: about 100 KiB and a few MiB
 * per helper thread. */
ZEP_API int zep_decompress(const void* src, size_t src_size, void* dst, size_t dst_capacity, size_t* restored_size,
                           const zep_options* options);

/* The same two, each into a buffer the library allocates: *dst is set on
 * success only (free it with zep_free), and stays NULL on a fault.
 * zep_decompress_all restores every archive of a series, one after the
 * other, as zep_decompress_series_fd does (`series` may be NULL; it is
 * filled also on a fault). Memory: zep_compress_alloc takes the archive's
 * room once its length is known, after counting; zep_decompress_all grows
 * its output as the archives are restored, so that it may hold up to about
 * twice the restored length while it grows. */
ZEP_API int zep_compress_alloc(const void* src, size_t src_size, void** dst, size_t* archive_size,
                               const zep_options* options);
ZEP_API int zep_decompress_all(const void* src, size_t src_size, void** dst, size_t* restored_size,
                               zep_series* series, const zep_options* options);
/* Frees what zep_compress_alloc and zep_decompress_all gave; NULL is fine. */
ZEP_API void zep_free(void* buffer);

/* ---- Descriptors ------------------------------------------------------- */

/* Compresses the regular file open at input_fd (read from its start with
 * pread; its length is taken once) into archive_fd, written from its
 * current position in order (a pipe will do). `written` (may be NULL) says
 * what the archive's header and tree are, with its length. Faults: those of
 * zep_compress but the buffer's, ZEP_FAULT_INPUT_CHANGED (the file changed
 * between its two readings), ZEP_FAULT_IO (EISDIR for a directory), and
 * ZEP_FAULT_NOT_REGULAR_FILE for a pipe, a socket or a device (it cannot
 * be read twice: compress it from memory or with the two-pass calls
 * below), found before anything is read or written. On a fault, some bytes
 * may have reached archive_fd: write to a file that takes its place only on
 * success. */
ZEP_API int zep_compress_fd(int input_fd, int archive_fd, const zep_options* options, zep_archive_info* written);

/* Restores the archive read from archive_fd (in order from its current
 * position; a pipe will do) into output_fd; only the first archive is read.
 * `info` (may be NULL) is filled once the header and tree pass. On a fault
 * some bytes may have reached output_fd: write to a file that takes its place
 * only on success. Faults: the archive faults, ZEP_FAULT_SIZE_LIMIT,
 * ZEP_FAULT_IO, ZEP_FAULT_CANCELLED, ZEP_FAULT_NO_MEMORY. Memory: a few MiB,
 * not growing with the archive. */
ZEP_API int zep_decompress_fd(int archive_fd, int output_fd, const zep_options* options, zep_archive_info* info);

/* Decodes everything and checks it, writing nothing. */
ZEP_API int zep_test_fd(int archive_fd, const zep_options* options, zep_archive_info* info);

/* Restores every archive read from archive_fd (from its current position
 * to its end) into output_fd, one after the other. The first archive's
 * faults are those of zep_decompress_fd; after it, bytes that begin no
 * archive are counted as trailing_bytes, and an archive whose header and
 * tree pass but whose codes do not is a fault. `series` (may be NULL) is
 * filled also on a fault. zep_test_series_fd does the same checks and
 * writes nothing. */
ZEP_API int zep_decompress_series_fd(int archive_fd, int output_fd, const zep_options* options, zep_series* series);
ZEP_API int zep_test_series_fd(int archive_fd, const zep_options* options, zep_series* series);

/* ---- The streaming decoder (push model) -------------------------------- */

/* The caller's buffers: the library reads src[pos..size) and writes
 * dst[pos..size), and moves `pos` past what it took and gave. */
typedef struct zep_in_buffer {
  size_t struct_size; /* sizeof(zep_in_buffer) */
  const void* src;
  size_t size;
  size_t pos;
} zep_in_buffer;
typedef struct zep_out_buffer {
  size_t struct_size; /* sizeof(zep_out_buffer) */
  void* dst;
  size_t size;
  size_t pos;
} zep_out_buffer;

/* Where a stream decoder stands after a call. */
enum {
  ZEP_STREAM_NEEDS_INPUT = 1, /* it took all of the input it may take: give more */
  ZEP_STREAM_NEEDS_ROOM = 2,  /* the output buffer is full: give room */
  ZEP_STREAM_DONE = 3         /* the archive is restored, and its last byte taken */
};

/* Restores one archive from bytes handed in as they come (a socket, a
 * non-blocking descriptor, chunks of any size, one byte at a time): first
 * the header and the tree records, checked, then the codes. Memory: about
 * 100 KiB, whatever the archive's size; the restored bytes go straight to
 * the caller's buffer.
 *
 * The decoder never takes a byte past the archive's end: when it is done,
 * what is left in the input buffer (from in->pos on) is whatever follows the
 * archive (another archive of a series, or trailing bytes), unread. So a
 * caller restoring joined archives resets the decoder and goes on from
 * in->pos; zep_stream_decoder_info tells each archive's length.
 *
 * Nor does it take the archive's last byte while restored bytes still wait
 * for room (status ZEP_STREAM_NEEDS_ROOM). So the loop most stream users
 * write, which calls again with fresh room as long as some input is left
 * (`while (in.pos < in.size)`), restores every byte of an intact archive
 * before it sees all its input taken. Such a loop still looks at the status
 * once per call: a decoder that is done takes nothing more, so with bytes
 * after the archive (joined archives) the loop resets it or stops on
 * ZEP_STREAM_DONE. A byte left untaken (in->pos not past it) must be handed
 * in again as it was: the decoder may have decoded codes from it already.
 * Since 3.1 (the decoders of 3.0 could take the last byte with restored
 * bytes still held back). Any buffer sizes work;
 * zep_stream_decoder_in_size() and zep_stream_decoder_out_size() give the
 * ones that cost the fewest calls.
 *
 * Thread-safety: one thread at a time per decoder; decoders are independent.
 * Options (may be NULL): the restored-size limit and the progress callback
 * are copied at creation, so the options may be freed then. Threads and the
 * cancel flag do not apply: the decoder works on the calling thread for the
 * length of one call, and a caller stops by calling no more. A progress
 * callback that returns nonzero makes that call return ZEP_FAULT_CANCELLED. */
typedef struct zep_stream_decoder zep_stream_decoder;

/* NULL when memory runs out. */
ZEP_API zep_stream_decoder* zep_stream_decoder_create(const zep_options* options);
ZEP_API void zep_stream_decoder_free(zep_stream_decoder* decoder);
/* Ready for a new archive; keeps its memory and its options. */
ZEP_API int zep_stream_decoder_reset(zep_stream_decoder* decoder);

/* Takes what it can of `in` and gives what it can into `out`, and sets
 * *status. Returns ZEP_OK, or a fault: the same code as zep_decompress_fd
 * from a pipe would give for the same bytes (an archive fault, as soon as
 * the bytes seen show it; ZEP_FAULT_SIZE_LIMIT after the header), or
 * ZEP_FAULT_CANCELLED, ZEP_FAULT_ARGUMENT. After a fault every call returns
 * the same fault until zep_stream_decoder_reset. On a fault some restored
 * bytes may have been given: they are not the archive's content. A call
 * with status ZEP_STREAM_DONE takes and gives nothing more. */
ZEP_API int zep_stream_decode(zep_stream_decoder* decoder, zep_out_buffer* out, zep_in_buffer* in, int* status);

/* Says that no more input will come. ZEP_OK when the archive was restored
 * (all its codes decoded; zep_stream_decoder_end tells whether the input
 * lacked the archive's last byte); ZEP_FAULT_SHORT_HEADER when fewer than 8
 * bytes came; ZEP_FAULT_CUT_OFF when the records or the codes were cut off;
 * the fault met before, if any. Since 3.1, ZEP_FAULT_DST_TOO_SMALL when the
 * last zep_stream_decode stopped for room (status NEEDS_ROOM): restored
 * bytes are still held back, so whether the archive is whole cannot be told
 * yet. Nothing is lost: give room with zep_stream_decode (with the input it
 * left untaken), and call finish again once it asks for input. */
ZEP_API int zep_stream_decoder_finish(zep_stream_decoder* decoder);

/* The header and tree once they have passed, also after a fault met later in
 * the codes (ZEP_FAULT_ARGUMENT before they have);
 * archive_bytes is the archive's length once done, else 0. */
ZEP_API int zep_stream_decoder_info(const zep_stream_decoder* decoder, zep_archive_info* info);

/* ---- Compression in two passes, for callers ---------------------------- */

/* An archive's tree comes from the counts of the whole input, so the input is
 * read twice: count every chunk of it, then create an encoder with the
 * counts and hand it the same bytes again in the same order.
 *
 *   uint64_t counts[256] = {0};
 *   for each chunk: zep_count_bytes(counts, chunk, size);
 *   zep_encoder_create(counts, options, &encoder, &archive_bytes);
 *   for each chunk: zep_encode(encoder, &out, &in, &status) until in is taken;
 *   zep_encode(encoder, &out, NULL, &status) until ZEP_STREAM_DONE.
 *
 * The archive is bit for bit zep-up's for the same bytes. */

/* Adds the occurrences of each byte value in data[0..size) to counts[value].
 * Pure: any number of threads may count chunks into their own tables and
 * add them up. NULL counts or data: nothing is counted. */
ZEP_API void zep_count_bytes(uint64_t counts[256], const void* data, size_t size);

typedef struct zep_encoder zep_encoder;

/* Builds the tree and codes of the counts. On ZEP_OK, *encoder is the new
 * encoder and *archive_bytes (may be NULL) the exact length of the archive
 * it will write. Faults: ZEP_FAULT_INPUT_EMPTY (all counts 0),
 * ZEP_FAULT_INPUT_TOO_LONG, ZEP_FAULT_TREE_TOO_DEEP, ZEP_FAULT_NO_MEMORY,
 * ZEP_FAULT_ARGUMENT; *encoder stays NULL then. Memory: about 150 KiB.
 * The encoder works on the calling thread; none of the options' settings
 * applies to it (they may be NULL). */
ZEP_API int zep_encoder_create(const uint64_t counts[256], const zep_options* options, zep_encoder** encoder,
                               int64_t* archive_bytes);
ZEP_API void zep_encoder_free(zep_encoder* encoder);

/* Gives the header and records first, then the codes of the input bytes
 * handed in. `in` NULL says the input has ended: the completion bits follow.
 * *status: ZEP_STREAM_NEEDS_INPUT (all of `in` taken), ZEP_STREAM_NEEDS_ROOM
 * (out is full), ZEP_STREAM_DONE (the whole archive given). Faults:
 * ZEP_FAULT_INPUT_CHANGED when the bytes handed in are not the ones counted
 * (more of a value, or fewer in all when the input ends), ZEP_FAULT_CANCELLED,
 * ZEP_FAULT_ARGUMENT; after a fault every call returns it. */
ZEP_API int zep_encode(zep_encoder* encoder, zep_out_buffer* out, zep_in_buffer* in, int* status);

/* ---- Since 3.1: where an archive ends (symbol version ZEP_3.1) -------- */

/* zep_read_info cannot say where the first archive of joined ones ends (it
 * decodes no code, and its archive_bytes is the length of the input it was
 * given): the calls below decode the codes and tell it. */

/* The input ended right after the last code, without the archive's last
 * byte: a whole completion byte, which an archive has whenever its codes
 * end on a byte boundary. No code needs it, so every byte was restored;
 * but the archive was cut (a transfer that lost one byte, or more of a
 * file of joined archives). A caller that checks archives warns of it. */
#define ZEP_END_LACKS_LAST_BYTE 1u

/* Where the archives a call read end. */
typedef struct zep_archive_end {
  size_t struct_size;     /* sizeof(zep_archive_end), set by the caller */
  int64_t input_bytes;    /* input bytes the archives took: their exact lengths together (a missing
                             last byte not counted; the series calls' archive_bytes, transfer
                             padding included); what follows them starts there */
  uint32_t flags;         /* ZEP_END_ values, of the last archive read */
} zep_archive_end;

/* zep_decompress, telling where the archive ends: on ZEP_OK, `end` (may be
 * NULL) holds the input bytes the archive took (its exact length) and
 * whether it lacked its last byte. Bytes after it are not looked at: a
 * caller restoring joined archives goes on from src + end->input_bytes.
 * Faults and memory: zep_decompress's; `end` is filled on success only. */
ZEP_API int zep_decompress_ex(const void* src, size_t src_size, void* dst, size_t dst_capacity,
                              size_t* restored_size, zep_archive_end* end, const zep_options* options);

/* zep_decompress_series_fd and zep_test_series_fd, telling also (in `end`,
 * which may be NULL, filled also on a fault) the bytes the archives took
 * and whether the last one lacked its last byte. */
ZEP_API int zep_decompress_series_fd_ex(int archive_fd, int output_fd, const zep_options* options,
                                        zep_series* series, zep_archive_end* end);
ZEP_API int zep_test_series_fd_ex(int archive_fd, const zep_options* options, zep_series* series,
                                  zep_archive_end* end);

/* After zep_stream_decode said ZEP_STREAM_DONE, or zep_stream_decoder_finish
 * said ZEP_OK: the bytes the archive took and its flags. ZEP_FAULT_ARGUMENT
 * before. */
ZEP_API int zep_stream_decoder_end(const zep_stream_decoder* decoder, zep_archive_end* end);

/* The input and the room for one zep_stream_decode that cost the fewest
 * calls: with them every call takes all of its input, and no restored byte
 * of an archive zep-up wrote ever waits for room (status NEEDS_ROOM). A
 * larger input waits in the caller's buffer; any other sizes work. */
ZEP_API size_t zep_stream_decoder_in_size(void);
ZEP_API size_t zep_stream_decoder_out_size(void);

#ifdef __cplusplus
}
#endif

#endif /* ZEP_ZEP_H */
