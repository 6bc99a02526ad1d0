// SPDX-License-Identifier: MIT
// The stages of libzep as the screen programs run them, one at a time with
// their screens in between: the file a stage reads or writes, what a pass
// tells of its progress, zep-up's compression of one file and zep-down's
// restore of one archive. This folder is all of libzep that zep-up and
// zep-down can name; everything here is declared with the public header's
// types or its own, so the stages' own headers stay out of their reach.
// As in the public calls, a stage returns its faults, memory that runs out
// on any of its threads included (NO_MEMORY), and throws nothing of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

// The vocabulary the stages share with the rest of libzep, from its bottom
// layer; by paths from this folder, as the programs' include path holds
// nothing of libzep but this folder.
#include "../common/file_handle.h"
#include "../common/progress.h"
#include "../common/results.h"

namespace zep {

struct CodeBook;

// zep-up's compression of one file: counting, the tree and the codes, then
// the archive at its planned length.
class FileCompression {
 public:
  FileCompression();
  ~FileCompression();
  FileCompression(const FileCompression&) = delete;
  FileCompression& operator=(const FileCompression&) = delete;

  // The room of the node and code tables, tens of kilobytes: on the heap,
  // so that a run holds under a small stack limit. NO_MEMORY when it cannot
  // be had.
  Result takeRoom();
  // Counting to the complete archive, for an input of `length` bytes (1 or
  // more, within the limit), read at offsets; `archiveLength` is the
  // archive's length. Once, after takeRoom.
  Result compress(File& input, std::int64_t length, PassObserver& observer, const std::atomic<bool>* cancel,
                  const OpenArchiveFile& openArchive, std::int64_t& archiveLength);

 private:
  std::unique_ptr<CodeBook> book_;
};

// zep-down's restore of one archive file, a step at a time: each step is
// checked before the next may rely on it.
class FileRestore {
 public:
  // For the archive open as `archive`, standing on its first byte.
  FileRestore(File& archive, const std::atomic<bool>* cancel);
  ~FileRestore();
  FileRestore(const FileRestore&) = delete;
  FileRestore& operator=(const FileRestore&) = delete;

  // The room of the input block and the decode tree, kilobytes: on the
  // heap. NO_MEMORY when it cannot be had.
  Result takeRoom();
  // The 8 header bytes, checked. After takeRoom.
  Result readHeader();
  // The tree records, checked. After readHeader.
  Result readCheckedTree();
  // Whether a file of `archiveBytes` bytes can hold the records and a code
  // for every byte the header announces (CUT_OFF when not), so that a file
  // too short for what it announces is refused before room for the restored
  // bytes is taken and before a code is decoded. After readCheckedTree.
  Result checkLength(std::int64_t archiveBytes) const;
  // What the header and the records say; after readCheckedTree.
  ArchiveInfo info() const;
  // The codes into `restored`, whose disk writes are started as it grows
  // (it is to be synced), finding where the archive ends: `archiveBytes` is
  // its length, header included. On a fault some bytes may have gone out.
  Result decodeToEnd(File& restored, PassObserver& observer, std::int64_t& archiveBytes);
  // After decodeToEnd: the file ends right after the last code, without the
  // whole completion byte that should follow it. Restored all the same.
  bool lacksLastByte() const;

 private:
  struct Reading;
  File& archive_;
  const std::atomic<bool>* cancel_;
  std::unique_ptr<Reading> reading_;
};

}  // namespace zep
