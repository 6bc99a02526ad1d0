/* SPDX-License-Identifier: MIT */
/* Restores the archives on standard input to standard output with libzep's
 * streaming decoder, reading CHUNK bytes at a time (the one argument, 4096
 * when not given): joined archives one after the other, as their decoder
 * leaves what follows each one unread. Exit status 1 on any fault. */
#include <zep/zep.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#ifdef _WIN32
/* Windows opens standard input and output for text, translating line ends
 * and ending at a Ctrl+Z byte: archives need them as bytes. */
#include <fcntl.h>
#include <io.h>
#define BYTES_ON_STANDARD_STREAMS() (_setmode(0, _O_BINARY) != -1 && _setmode(1, _O_BINARY) != -1)
#else
#define BYTES_ON_STANDARD_STREAMS() 1
#endif

static int writeAll(const unsigned char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t put = write(STDOUT_FILENO, bytes, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return -1;
    bytes += put;
    size -= (size_t)put;
  }
  return 0;
}

static int fail(const char* what, int fault) {
  fprintf(stderr, "stream_restore: %s: %s\n", what, zep_fault_message(fault));
  return 1;
}

int main(int argc, char** argv) {
  if (!BYTES_ON_STANDARD_STREAMS()) return 1;
  const long chunk = argc > 1 ? strtol(argv[1], NULL, 10) : 4096;
  if (chunk < 1) {
    fprintf(stderr, "usage: stream_restore [CHUNK]\n");
    return 2;
  }
  unsigned char* in = malloc((size_t)chunk);
  unsigned char out[65536];
  zep_stream_decoder* decoder = zep_stream_decoder_create(NULL);
  if (in == NULL || decoder == NULL) return fail("start", ZEP_FAULT_NO_MEMORY);

  long archives = 0;
  size_t takenOfThisArchive = 0;
  int status = ZEP_STREAM_NEEDS_INPUT;
  int fault = ZEP_OK;
  int ended = 0;
  zep_in_buffer input = {sizeof input, in, 0, 0};
  while (fault == ZEP_OK) {
    if (input.pos == input.size && !ended) {
      const ssize_t got = read(STDIN_FILENO, in, (size_t)chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return fail("read", ZEP_FAULT_IO);
      input.size = (size_t)got;
      input.pos = 0;
      ended = got == 0;
    }
    zep_out_buffer output = {sizeof output, out, sizeof out, 0};
    const size_t before = input.pos;
    fault = zep_stream_decode(decoder, &output, &input, &status);
    takenOfThisArchive += input.pos - before;
    if (writeAll(out, output.pos) != 0) return fail("write", ZEP_FAULT_IO);
    if (fault != ZEP_OK) break;
    if (status == ZEP_STREAM_DONE) {
      ++archives;
      takenOfThisArchive = 0;
      zep_stream_decoder_reset(decoder);
    } else if (status == ZEP_STREAM_NEEDS_INPUT && ended && input.pos == input.size) {
      /* The input ended: after an archive, or inside one (or before the
       * first), which the decoder's finish names. */
      if (archives == 0 || takenOfThisArchive > 0) fault = zep_stream_decoder_finish(decoder);
      break;
    }
  }
  zep_stream_decoder_free(decoder);
  free(in);
  return fault == ZEP_OK ? 0 : fail("restore", fault);
}
