// SPDX-License-Identifier: MIT
// Creating, completing and placing the replacement of an archive.
#include "decompressor/replacement_file.h"

#include <cerrno>

#include "shared/stop/run_stop.h"
#include "shared/files/file_moves.h"
#include "shared/interpreter/named_file.h"

namespace zep {

ReplacementFile::ReplacementFile(const std::string& archivePath, const File& archive) : archivePath_(archivePath) {
  FileFacts facts;
  if (const int error = factsOfOpen(archive.fd(), facts)) stopWithErrno(error);
  archive_ = facts.identity;
  if (const int error = likenessOfOpen(archive.fd(), likeness_)) stopWithErrno(error);
  Directory directory;
  if (const int error = directory.openFor(archivePath, archiveBase_)) stopWithErrno(error);
  directory_ = placeOf(archivePath).directory;
  if (const int error = created_.createFor(directory, archiveBase_)) stopWithErrno(error);
  restored_ = File(created_.fd(), path());
}

// The descriptor is the new file's: the restore's File only lends it to
// the library's writes, and must not close it a second time.
ReplacementFile::~ReplacementFile() { restored_.release(); }

// Joined without a separator, so directory_ must end in its own slash: "a/" and "t" give "a/t".
std::string ReplacementFile::path() const { return directory_ + created_.name(); }

void ReplacementFile::replaceArchive() {
  restored_.release();
  checkStopSignal();
  if (const int error = created_.complete(likeness_, Durability::SYNCED)) stopWithErrno(error);
  checkStopSignal();
  const FileStep placed = created_.placeAs(archiveBase_, Placing{true, archive_});
  if (placed.refusal() == FileStep::Refusal::TARGET_CHANGED) {
    created_.keep();
    stopWithError(archivePath_ + " now names another file: restored as " + path());
  }
  // What would take the archive's place is not the file the bytes went to.
  if (placed.refusal() == FileStep::Refusal::NOT_THE_EXPECTED_FILE) stopWithErrno(ENOENT);
  if (!placed.done()) stopWithErrno(placed.error());
}

}  // namespace zep
