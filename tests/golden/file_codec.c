/* SPDX-License-Identifier: MIT */
/* The known archives through the library's descriptor calls, from C on
 * zep.h: `-c INPUT ARCHIVE` compresses a file, `-d ARCHIVE RESTORED`
 * restores one. The files are opened with fopen in binary mode, which means
 * the same on every system. Exit status 1 on any fault, 2 on a wrong call. */
/* fileno is POSIX's, not C's. */
#define _POSIX_C_SOURCE 200809L

#include <zep/zep.h>

#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
  const int compressing = argc == 4 && strcmp(argv[1], "-c") == 0;
  if (argc != 4 || (!compressing && strcmp(argv[1], "-d") != 0)) {
    fputs("usage: zep-golden-codec -c INPUT ARCHIVE | -d ARCHIVE RESTORED\n", stderr);
    return 2;
  }
  FILE* from = fopen(argv[2], "rb");
  if (from == NULL) {
    perror(argv[2]);
    return 1;
  }
  FILE* to = fopen(argv[3], "wb");
  if (to == NULL) {
    perror(argv[3]);
    fclose(from);
    return 1;
  }
  /* The calls write through the descriptors; the streams hold no bytes. */
  const int fault = compressing ? zep_compress_fd(fileno(from), fileno(to), NULL, NULL)
                                : zep_decompress_fd(fileno(from), fileno(to), NULL, NULL);
  const int closed = fclose(to) == 0;
  fclose(from);
  if (fault != ZEP_OK) {
    fprintf(stderr, "zep-golden-codec: %s: %s\n", argv[2], zep_fault_message(fault));
    return 1;
  }
  if (!closed) {
    perror(argv[3]);
    return 1;
  }
  return 0;
}
