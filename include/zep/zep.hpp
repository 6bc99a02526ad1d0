/* SPDX-License-Identifier: MIT */
// libzep for C++17 and later: the C calls of zep.h behind RAII handles and
// the standard library's buffers. Header-only, so that it needs nothing of
// the library but its C symbols: any compiler and any standard library may
// use it. Every call returns a Status (as the C calls return their codes);
// only the constructors of the handles throw, std::bad_alloc when memory for
// them runs out, as the standard library's own containers do.
#pragma once

#if __cplusplus < 201703L
#error "zep.hpp needs C++17 or later; zep.h serves C and older C++"
#endif

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>
#if __cplusplus >= 202002L && __has_include(<span>)
#include <span>
#endif

#include "zep/zep.h"

namespace zep {

// A call's result: ZEP_OK or a ZEP_FAULT_ code, with the errno of a failed
// system call for ZEP_FAULT_IO.
struct [[nodiscard]] Status {
  int code = ZEP_OK;
  int error = 0;

  bool ok() const { return code == ZEP_OK; }
  explicit operator bool() const { return ok(); }
  // The fault's one line (zep_fault_message); for ZEP_FAULT_IO the caller
  // may prefer strerror(error).
  const char* message() const { return zep_fault_message(code); }

  static Status of(int code) { return Status{code, code == ZEP_FAULT_IO ? errno : 0}; }
};

// Bytes in memory, read by a call: a pointer and a length, made from any
// contiguous container of bytes.
struct ByteView {
  const void* data = nullptr;
  std::size_t size = 0;

  ByteView() = default;
  ByteView(const void* bytes, std::size_t count) : data(bytes), size(count) {}
  ByteView(const std::vector<std::uint8_t>& bytes) : data(bytes.data()), size(bytes.size()) {}
  ByteView(std::string_view text) : data(text.data()), size(text.size()) {}
#if __cplusplus >= 202002L && __has_include(<span>)
  ByteView(std::span<const std::uint8_t> bytes) : data(bytes.data()), size(bytes.size()) {}
#endif
};

// What an archive's header and tree say; what a series of archives held.
struct Info : zep_archive_info {
  Info() : zep_archive_info() { struct_size = sizeof(zep_archive_info); }
};
struct Series : zep_series {
  Series() : zep_series() { struct_size = sizeof(zep_series); }
};
// Where the archives a call read end (since 3.1).
struct ArchiveEnd : zep_archive_end {
  ArchiveEnd() : zep_archive_end() { struct_size = sizeof(zep_archive_end); }
  bool lacksLastByte() const { return (flags & ZEP_END_LACKS_LAST_BYTE) != 0; }
};

// Told how far a run has come, on the calling thread (zep_progress_fn).
// Returning true from wantsStop() after a figure cancels the run.
class ProgressListener {
 public:
  virtual ~ProgressListener() = default;
  virtual void counted(std::int64_t bytesCounted) { (void)bytesCounted; }
  virtual void coded(std::int64_t bytesCoded, std::int64_t archiveBytes) {
    (void)bytesCoded;
    (void)archiveBytes;
  }
  virtual void restored(std::int64_t bytesRestored) { (void)bytesRestored; }
  virtual bool wantsStop() { return false; }
};

// A zep_options handle. Copies share nothing: each is a handle of its own
// with the same settings (the cancel flag not raised, unless shared).
class Options {
 public:
  Options() : handle_(zep_options_create(), &zep_options_free) {
    if (handle_ == nullptr) throw std::bad_alloc();
  }

  Options& threads(int count) {
    (void)zep_options_set_threads(handle_.get(), count);
    return *this;
  }
  // The listener must outlive every call made with these options.
  Options& listener(ProgressListener* listener) {
    (void)zep_options_set_progress(handle_.get(), listener != nullptr ? &Options::tell : nullptr, listener);
    return *this;
  }
  Options& restoredLimit(std::int64_t bytes) {
    (void)zep_options_set_restored_limit(handle_.get(), bytes);
    return *this;
  }
  Options& writeback(bool on) {
    (void)zep_options_set_writeback(handle_.get(), on ? 1 : 0);
    return *this;
  }
  // Takes the cancel flag of `with`, which must outlive these options.
  Options& shareCancel(const Options& with) {
    (void)zep_options_share_cancel(handle_.get(), with.handle_.get());
    return *this;
  }

  // Lock-free: from any thread, and from a signal handler.
  void cancel() const { zep_options_cancel(handle_.get()); }
  void resetCancel() const { zep_options_reset_cancel(handle_.get()); }
  bool cancelled() const { return zep_options_cancelled(handle_.get()) != 0; }

  zep_options* get() const { return handle_.get(); }

 private:
  static int tell(void* user, int stage, std::int64_t bytes, std::int64_t archiveBytes) {
    auto* listener = static_cast<ProgressListener*>(user);
    switch (stage) {
      case ZEP_PROGRESS_COUNTED: listener->counted(bytes); break;
      case ZEP_PROGRESS_CODED: listener->coded(bytes, archiveBytes); break;
      case ZEP_PROGRESS_RESTORED: listener->restored(bytes); break;
      default: break;
    }
    return listener->wantsStop() ? 1 : 0;
  }

  std::unique_ptr<zep_options, void (*)(zep_options*)> handle_;
};

inline const zep_options* handleOf(const Options* options) { return options != nullptr ? options->get() : nullptr; }

// ---- Buffers ----------------------------------------------------------------

// The archive of `input`, bit for bit zep-up's. `archive` is empty on a fault.
inline Status compressBuffer(ByteView input, std::vector<std::uint8_t>& archive, const Options* options = nullptr) {
  archive.clear();
  // Small inputs are coded straight into the bound; a larger archive is made
  // in the room the library takes once its length is known, and copied, so
  // that the room is never several times the archive.
  constexpr std::size_t AT_ONCE = std::size_t{1} << 20;
  std::size_t size = 0;
  const std::size_t bound = zep_compress_bound(input.size);
  if (bound > AT_ONCE) {
    void* made = nullptr;
    const int done = zep_compress_alloc(input.data, input.size, &made, &size, handleOf(options));
    if (done != ZEP_OK) return Status::of(done);
    const std::unique_ptr<void, void (*)(void*)> owned(made, &zep_free);
    try {
      const auto* first = static_cast<const std::uint8_t*>(made);
      archive.assign(first, first + size);
    } catch (const std::bad_alloc&) {
      return Status{ZEP_FAULT_NO_MEMORY, 0};
    }
    return Status{};
  }
  try {
    archive.resize(bound != 0 ? bound : 1);
  } catch (const std::bad_alloc&) {
    return Status{ZEP_FAULT_NO_MEMORY, 0};
  }
  const int done = zep_compress(input.data, input.size, archive.data(), bound, &size, handleOf(options));
  archive.resize(done == ZEP_OK ? size : 0);
  return Status::of(done);
}

// The first archive of `archive` restored (what follows it is not looked
// at). The room is taken once the header, the tree, the length and the
// options' limit have passed. `restored` is empty on a fault.
inline Status restoreBuffer(ByteView archive, std::vector<std::uint8_t>& restored, const Options* options = nullptr) {
  restored.clear();
  std::size_t size = 0;
  const int asked = zep_decompress(archive.data, archive.size, nullptr, 0, &size, handleOf(options));
  if (asked != ZEP_FAULT_DST_TOO_SMALL) return Status::of(asked);
  try {
    restored.resize(size);
  } catch (const std::bad_alloc&) {
    return Status{ZEP_FAULT_NO_MEMORY, 0};
  }
  const int done = zep_decompress(archive.data, archive.size, restored.data(), size, &size, handleOf(options));
  if (done != ZEP_OK) restored.clear();
  return Status::of(done);
}
// The same, telling where the archive ends: what follows it starts at
// end.input_bytes (since 3.1).
inline Status restoreBuffer(ByteView archive, std::vector<std::uint8_t>& restored, ArchiveEnd& end,
                            const Options* options = nullptr) {
  restored.clear();
  std::size_t size = 0;
  const int asked = zep_decompress_ex(archive.data, archive.size, nullptr, 0, &size, nullptr, handleOf(options));
  if (asked != ZEP_FAULT_DST_TOO_SMALL) return Status::of(asked);
  try {
    restored.resize(size);
  } catch (const std::bad_alloc&) {
    return Status{ZEP_FAULT_NO_MEMORY, 0};
  }
  const int done = zep_decompress_ex(archive.data, archive.size, restored.data(), size, &size, &end, handleOf(options));
  if (done != ZEP_OK) restored.clear();
  return Status::of(done);
}

// Every archive of a series, one after the other. `found` (may be null) is
// filled also on a fault.
inline Status restoreArchives(ByteView archives, std::vector<std::uint8_t>& restored, const Options* options = nullptr,
                              Series* found = nullptr) {
  restored.clear();
  void* bytes = nullptr;
  std::size_t size = 0;
  const int done = zep_decompress_all(archives.data, archives.size, &bytes, &size, found, handleOf(options));
  if (done != ZEP_OK) return Status::of(done);
  const std::unique_ptr<void, void (*)(void*)> owned(bytes, &zep_free);
  try {
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    restored.assign(first, first + size);
  } catch (const std::bad_alloc&) {
    return Status{ZEP_FAULT_NO_MEMORY, 0};
  }
  return Status{};
}

inline Status readArchiveInfo(ByteView archive, Info& info) {
  return Status::of(zep_read_info(archive.data, archive.size, &info));
}

// ---- Descriptors --------------------------------------------------------------

inline Status readArchiveInfo(int archiveFd, Info& info) { return Status::of(zep_read_info_fd(archiveFd, &info)); }
inline Status compressFile(int inputFd, int archiveFd, const Options* options = nullptr, Info* written = nullptr) {
  return Status::of(zep_compress_fd(inputFd, archiveFd, handleOf(options), written));
}
inline Status restoreFile(int archiveFd, int outputFd, const Options* options = nullptr, Info* info = nullptr) {
  return Status::of(zep_decompress_fd(archiveFd, outputFd, handleOf(options), info));
}
inline Status testArchive(int archiveFd, const Options* options = nullptr, Info* info = nullptr) {
  return Status::of(zep_test_fd(archiveFd, handleOf(options), info));
}
inline Status restoreArchives(int archiveFd, int outputFd, const Options* options = nullptr, Series* found = nullptr) {
  return Status::of(zep_decompress_series_fd(archiveFd, outputFd, handleOf(options), found));
}
inline Status testArchives(int archiveFd, const Options* options = nullptr, Series* found = nullptr) {
  return Status::of(zep_test_series_fd(archiveFd, handleOf(options), found));
}
// The same two, telling where the archives end (since 3.1).
inline Status restoreArchives(int archiveFd, int outputFd, const Options* options, Series* found, ArchiveEnd* end) {
  return Status::of(zep_decompress_series_fd_ex(archiveFd, outputFd, handleOf(options), found, end));
}
inline Status testArchives(int archiveFd, const Options* options, Series* found, ArchiveEnd* end) {
  return Status::of(zep_test_series_fd_ex(archiveFd, handleOf(options), found, end));
}

// ---- The streaming decoder -----------------------------------------------------

// A zep_stream_decoder: bytes in as they come, restored bytes out as room
// allows; it stops at the archive's end and leaves what follows unread.
class Decompressor {
 public:
  explicit Decompressor(const Options* options = nullptr)
      : handle_(zep_stream_decoder_create(handleOf(options)), &zep_stream_decoder_free) {
    if (handle_ == nullptr) throw std::bad_alloc();
  }

  // Takes from in[inPos..) and gives into out[outPos..); both positions move.
  // `status` is a ZEP_STREAM_ value.
  Status decode(const void* in, std::size_t inSize, std::size_t& inPos, void* out, std::size_t outSize,
                std::size_t& outPos, int& status) {
    zep_in_buffer input{sizeof(zep_in_buffer), in, inSize, inPos};
    zep_out_buffer output{sizeof(zep_out_buffer), out, outSize, outPos};
    const int done = zep_stream_decode(handle_.get(), &output, &input, &status);
    inPos = input.pos;
    outPos = output.pos;
    return Status::of(done);
  }
  Status finish() { return Status::of(zep_stream_decoder_finish(handle_.get())); }
  Status reset() { return Status::of(zep_stream_decoder_reset(handle_.get())); }
  Status info(Info& info) const { return Status::of(zep_stream_decoder_info(handle_.get(), &info)); }
  // Once done (since 3.1).
  Status end(ArchiveEnd& end) const { return Status::of(zep_stream_decoder_end(handle_.get(), &end)); }
  // The buffer sizes that cost the fewest calls (since 3.1).
  static std::size_t inputSize() { return zep_stream_decoder_in_size(); }
  static std::size_t outputSize() { return zep_stream_decoder_out_size(); }

 private:
  std::unique_ptr<zep_stream_decoder, void (*)(zep_stream_decoder*)> handle_;
};

// ---- Compression in two passes ------------------------------------------------

struct CountTable {
  std::uint64_t counts[256] = {};
  void add(ByteView bytes) { zep_count_bytes(counts, bytes.data, bytes.size); }
};

// A zep_encoder, made from the counts of the whole input.
class Encoder {
 public:
  Encoder() = default;
  Status begin(const CountTable& counts, std::int64_t* archiveBytes = nullptr, const Options* options = nullptr) {
    zep_encoder* made = nullptr;
    const int done = zep_encoder_create(counts.counts, handleOf(options), &made, archiveBytes);
    handle_.reset(made);
    return Status::of(done);
  }
  // With `inputEnded`, `in` is not looked at: the completion bits follow.
  Status encode(const void* in, std::size_t inSize, std::size_t& inPos, bool inputEnded, void* out,
                std::size_t outSize, std::size_t& outPos, int& status) {
    zep_in_buffer input{sizeof(zep_in_buffer), in, inSize, inPos};
    zep_out_buffer output{sizeof(zep_out_buffer), out, outSize, outPos};
    const int done = zep_encode(handle_.get(), &output, inputEnded ? nullptr : &input, &status);
    inPos = input.pos;
    outPos = output.pos;
    return Status::of(done);
  }

 private:
  struct Free {
    void operator()(zep_encoder* encoder) const { zep_encoder_free(encoder); }
  };
  std::unique_ptr<zep_encoder, Free> handle_;
};

// ---- The library ---------------------------------------------------------------

inline std::string_view version() { return zep_version_string(); }
inline unsigned usableCoreCount() { return zep_usable_cores(); }

}  // namespace zep
