/* SPDX-License-Identifier: MIT */
/* Compresses standard input with libzep into the archive zep-up would
 * write, on standard output: the input read into memory, the archive made
 * in a buffer of zep_compress_bound's size. Exit status 1 on any fault. */
#include <zep/zep.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
/* Windows opens standard input and output for text, translating line ends
 * and ending at a Ctrl+Z byte: archives need them as bytes. */
#include <fcntl.h>
#include <io.h>
#define BYTES_ON_STANDARD_STREAMS() (_setmode(0, _O_BINARY) != -1 && _setmode(1, _O_BINARY) != -1)
#else
#define BYTES_ON_STANDARD_STREAMS() 1
#endif

int main(void) {
  if (!BYTES_ON_STANDARD_STREAMS()) return 1;
  size_t size = 0;
  size_t capacity = 1 << 16;
  unsigned char* input = malloc(capacity);
  if (input == NULL) return 1;
  for (size_t got; (got = fread(input + size, 1, capacity - size, stdin)) > 0;) {
    size += got;
    if (size == capacity) {
      unsigned char* grown = realloc(input, capacity *= 2);
      if (grown == NULL) return 1;
      input = grown;
    }
  }
  const size_t bound = zep_compress_bound(size);
  if (bound == 0) {
    fprintf(stderr, "compress_buffer: %s\n", zep_fault_message(size == 0 ? ZEP_FAULT_INPUT_EMPTY : ZEP_FAULT_INPUT_TOO_LONG));
    return 1;
  }
  unsigned char* archive = malloc(bound);
  size_t archiveSize = 0;
  const int fault = archive == NULL ? ZEP_FAULT_NO_MEMORY : zep_compress(input, size, archive, bound, &archiveSize, NULL);
  if (fault != ZEP_OK) {
    fprintf(stderr, "compress_buffer: %s\n", zep_fault_message(fault));
    return 1;
  }
  const int written = fwrite(archive, 1, archiveSize, stdout) == archiveSize && fflush(stdout) == 0;
  free(archive);
  free(input);
  return written ? 0 : 1;
}
