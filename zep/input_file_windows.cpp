// SPDX-License-Identifier: MIT
// Opening and removing inputs on Windows: the input's directory held
// (Directory), the input opened with CreateFileW shared for reading and
// deletion but not for writing, so that nobody writes into it while it is
// read; its file ID checked against the name's, and again before the name
// is removed.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <climits>
#include <optional>

#include "shared/files/directory.h"
#include "shared/files/directory_entries.h"
#include "shared/files/file_identity.h"
#include "shared/files/file_moves.h"
#include "shared/files/windows_calls.h"
#include "zep/input_file.h"
#include "zep/names.h"
#include "zep/system_calls.h"

namespace zep::cli {
namespace {

// The number of names the open file has, as the status would hold it.
short linkCountOf(int fd) {
  HANDLE handle = static_cast<HANDLE>(windows::handleOf(fd));
  BY_HANDLE_FILE_INFORMATION information{};
  if (handle == nullptr || !::GetFileInformationByHandle(handle, &information)) return 1;
  return static_cast<short>(information.nNumberOfLinks > SHRT_MAX ? SHRT_MAX : information.nNumberOfLinks);
}

}  // namespace

Opening openInput(const std::string& path, const Options& options, Messages& messages, InputFile& input) {
  if (path == "-") {
    input.name = "stdin";
    input.standardInput = true;
    input.fd = 0;
    if (::fstat(0, &input.status) != 0) {
      messages.failure(input.name, errorText(errno));
      return Opening::FAILED;
    }
    input.identity = identityOfDescriptor(0).value_or(FileIdentity{});
    return Opening::OPENED;
  }
  input.name = path;
  Directory directory;
  if (const int error = directory.openFor(path, input.base)) {
    messages.failure(path, errorText(error));
    return Opening::FAILED;
  }
  input.directory = directory.release();
  const std::wstring entry = windows::entryPath(input.directory.get(), input.base);
  const DWORD attributes = entry.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(entry.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    messages.failure(path, errorText(entry.empty() ? EILSEQ : windows::lastErrno()));
    return Opening::FAILED;
  }
  // A link is followed only when its target is not to be removed through it.
  const bool followLinks = options.force || keepsInputs(options);
  input.viaLink = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (input.viaLink && !followLinks) {
    messages.warning(path, "is a symbolic link -- ignored (-k or -f takes it)");
    return Opening::WARNING;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    messages.warning(path, "is a directory -- ignored");
    return Opening::WARNING;
  }
  const std::optional<FileIdentity> named = identityOfEntryAt(input.directory.get(), input.base);
  HANDLE handle = ::CreateFileW(entry.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    messages.failure(path, errorText(windows::lastErrno()));
    return Opening::FAILED;
  }
  const DWORD type = ::GetFileType(handle);
  const int fd = windows::descriptorOf(handle, _O_RDONLY);
  if (fd < 0) {
    messages.failure(path, errorText(errno));
    return Opening::FAILED;
  }
  input.file = Descriptor(fd);
  input.fd = fd;
  // A device (a console, a printer port) is no input; a pipe is read as
  // standard input is.
  if (type != FILE_TYPE_DISK && type != FILE_TYPE_PIPE) {
    messages.warning(path, "is not a regular file -- ignored");
    return Opening::WARNING;
  }
  if (::fstat(fd, &input.status) != 0) {
    messages.failure(path, errorText(errno));
    return Opening::FAILED;
  }
  input.identity = identityOfDescriptor(fd).value_or(FileIdentity{});
  if (!input.viaLink && (!named || *named != input.identity)) {
    messages.failure(path, "was replaced while it was opened");
    return Opening::FAILED;
  }
  input.status.st_nlink = linkCountOf(fd);
  input.mustStay = type != FILE_TYPE_DISK;
  return otherLinksChecked(path, options, messages, input);
}

std::string archiveLookup(const std::string& path) {
  if (path == "-" || hasArchiveSuffix(path) || entryExists(path)) return path;
  const std::string archive = archiveNameFor(path);
  return entryExists(archive) ? archive : path;
}

int removeInput(const InputFile& input) {
  if (input.mustStay) return 0;
  // Through a link (taken with -f) the link goes, as long as it still leads
  // to the file that was read.
  const int directory = input.directory.get();
  const std::optional<FileIdentity> reached =
      input.viaLink ? identityOfTargetAt(directory, input.base) : identityOfEntryAt(directory, input.base);
  if (!reached || *reached != input.identity) return NAME_NOW_ANOTHER_FILE;
  const std::optional<FileIdentity> entry = identityOfEntryAt(directory, input.base);
  if (!entry) return NAME_NOW_ANOTHER_FILE;
  const FileStep removed = removeIfStill(directory, input.base, *entry);
  return removed.refusal() == FileStep::Refusal::NOT_THE_EXPECTED_FILE ? NAME_NOW_ANOTHER_FILE : removed.error();
}

}  // namespace zep::cli
