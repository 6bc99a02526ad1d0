// SPDX-License-Identifier: MIT
// The extension module zep._zep: libzep's C calls (zep.h) for Python, with
// the conventions of the standard compression modules. Buffers in, bytes
// out, faults as zep.ZepError (MemoryError and OSError where the standard
// modules give those); the GIL is let go while the library codes.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <pythread.h>
#include <structmember.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "zep/zep.h"

namespace {

// Runs `work` with the GIL let go: the library holds no lock a caller could
// wait on, so other Python threads run meanwhile.
template <typename Work>
void withoutGil(Work&& work) {
  PyThreadState* state = PyEval_SaveThread();
  work();
  PyEval_RestoreThread(state);
}

// ---- Faults ---------------------------------------------------------------

// The names of the ZEP_FAULT_ values without their prefix, as zep.Fault
// spells them.
const char* const FAULT_NAMES[ZEP_FAULT_COUNT] = {
    "OK",           "SHORT_HEADER",  "SIZE_OUT_OF_RANGE", "NODE_COUNT",    "ROOT_RANGE",
    "CHILD_RANGE",  "NOT_ONE_TREE",  "LEAF_ROOT",         "ABSENT_CHILD",  "CUT_OFF",
    "INPUT_TOO_LONG", "INPUT_EMPTY", "TREE_TOO_DEEP",     "INPUT_CHANGED", "IO",
    "CANCELLED",    "NO_MEMORY",     "DST_TOO_SMALL",     "SIZE_LIMIT",    "ARGUMENT",
    "NOT_REGULAR_FILE"};
static_assert(ZEP_FAULT_NOT_REGULAR_FILE + 1 == ZEP_FAULT_COUNT, "every fault has its name");

PyObject* zepError = nullptr;
// zep.Fault once the package has handed it over; until then faults are ints.
PyObject* faultEnum = nullptr;

PyObject* faultValue(int fault) {
  if (faultEnum != nullptr) return PyObject_CallFunction(faultEnum, "i", fault);
  return PyLong_FromLong(fault);
}

// Sets the exception for a library fault and returns nullptr, so that a
// caller can `return raiseFault(rc);`. Memory and system faults take the
// exceptions Python's own modules raise for them.
// The zep.ZepError of a library fault, with its fault and name; nullptr
// with the exception set when it cannot be made.
PyObject* faultError(int fault) {
  PyObject* value = faultValue(fault);
  if (value == nullptr) return nullptr;
  PyObject* name = PyUnicode_FromString(fault >= 0 && fault < ZEP_FAULT_COUNT ? FAULT_NAMES[fault] : "UNKNOWN");
  PyObject* error = PyObject_CallFunction(zepError, "s", zep_fault_message(fault));
  if (name == nullptr || error == nullptr || PyObject_SetAttrString(error, "fault", value) != 0 ||
      PyObject_SetAttrString(error, "fault_name", name) != 0) {
    Py_CLEAR(error);
  }
  Py_XDECREF(name);
  Py_DECREF(value);
  return error;
}

PyObject* raiseFault(int fault) {
  if (fault == ZEP_FAULT_NO_MEMORY) return PyErr_NoMemory();
  if (fault == ZEP_FAULT_IO) return PyErr_SetFromErrno(PyExc_OSError);
  PyObject* error = faultError(fault);
  if (error != nullptr) {
    PyErr_SetObject(zepError, error);
    Py_DECREF(error);
  }
  return nullptr;
}

// ---- Options ----------------------------------------------------------------

// The options of one call: none unless a thread count is asked for.
class CallOptions {
 public:
  CallOptions() = default;
  ~CallOptions() { zep_options_free(options_); }
  CallOptions(const CallOptions&) = delete;
  CallOptions& operator=(const CallOptions&) = delete;

  // False with the exception set.
  bool setThreads(int threads) {
    if (threads < 0) {
      PyErr_SetString(PyExc_ValueError, "threads must be 0 (the library chooses) or more");
      return false;
    }
    if (threads == 0) return true;
    if (!ensure()) return false;
    zep_options_set_threads(options_, threads);
    return true;
  }
  // False with ValueError set for a negative limit.
  static bool validRestoredLimit(long long limit) {
    if (limit >= 0) return true;
    PyErr_SetString(PyExc_ValueError, "max_restored must be 0 (no limit) or more");
    return false;
  }
  bool setRestoredLimit(long long limit) {
    if (!validRestoredLimit(limit)) return false;
    if (limit == 0) return true;
    if (!ensure()) return false;
    zep_options_set_restored_limit(options_, limit);
    return true;
  }
  // Ctrl+C breaks off a long call on the main thread: at the library's
  // progress points the GIL is taken to run Python's signal handlers, and a
  // handler that raises (KeyboardInterrupt) cancels the run. Other threads
  // get no signals in Python, so they are not made to wait for the GIL.
  bool breakOnSignals() {
    if (PyThread_get_thread_ident() != mainThread) return true;
    if (!ensure()) return false;
    zep_options_set_progress(options_, &CallOptions::checkSignals, this);
    return true;
  }
  // True when a signal handler raised: its exception is the call's.
  bool interrupted() const { return interrupted_; }
  const zep_options* get() const { return options_; }

  static unsigned long mainThread;

 private:
  static int checkSignals(void* user, int, int64_t, int64_t) {
    auto* self = static_cast<CallOptions*>(user);
    const PyGILState_STATE state = PyGILState_Ensure();
    if (PyErr_CheckSignals() != 0) self->interrupted_ = true;
    PyGILState_Release(state);
    return self->interrupted_ ? 1 : 0;
  }
  bool ensure() {
    if (options_ == nullptr) options_ = zep_options_create();
    if (options_ == nullptr) PyErr_NoMemory();
    return options_ != nullptr;
  }
  zep_options* options_ = nullptr;
  bool interrupted_ = false;
};
unsigned long CallOptions::mainThread = 0;

// A buffer argument released on every way out.
class Buffer {
 public:
  Buffer() { std::memset(&view, 0, sizeof view); }
  ~Buffer() {
    if (view.obj != nullptr) PyBuffer_Release(&view);
  }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  Py_buffer view;
};

// ---- zep.ArchiveInfo ---------------------------------------------------------

PyStructSequence_Field infoFields[] = {
    {"original_size", "bytes the archive restores"},
    {"last_node", "the header's last tree record index"},
    {"root_node", "the header's root record index"},
    {"leaf_count", "byte values with a code"},
    {"tree_depth", "the longest code, in bits"},
    {"archive_bytes", "the archive's length where it is known, else 0"},
    {nullptr, nullptr}};
PyStructSequence_Desc infoDesc = {"zep.ArchiveInfo", "What an archive's header and tree say.", infoFields, 6};
PyTypeObject* infoType = nullptr;

PyObject* infoObject(const zep_archive_info& info) {
  PyObject* result = PyStructSequence_New(infoType);
  if (result == nullptr) return nullptr;
  const long long values[] = {info.original_size, info.last_node,  info.root_node,
                              info.leaf_count,    info.tree_depth, info.archive_bytes};
  for (Py_ssize_t i = 0; i < 6; ++i) {
    PyObject* value = PyLong_FromLongLong(values[i]);
    if (value == nullptr) {
      Py_DECREF(result);
      return nullptr;
    }
    PyStructSequence_SetItem(result, i, value);
  }
  return result;
}

// ---- Module functions --------------------------------------------------------

// Room for any archive of n bytes: no Huffman code of up to 256 values is
// longer on average than the 8 bits of the bytes themselves, and the largest
// tree takes 7659 bits; the library's own answer is asked if ever not.
constexpr Py_ssize_t ARCHIVE_OVERHEAD = 8 + 958 + 1 + 57;

PyObject* compress(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"data", "threads", nullptr};
  Buffer data;
  int threads = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "y*|$i:compress", const_cast<char**>(keywords), &data.view,
                                   &threads))
    return nullptr;
  CallOptions options;
  if (!options.setThreads(threads) || !options.breakOnSignals()) return nullptr;
  const auto size = static_cast<std::size_t>(data.view.len);
  if (size > static_cast<std::size_t>(ZEP_MAX_INPUT_BYTES)) return raiseFault(ZEP_FAULT_INPUT_TOO_LONG);
  Py_ssize_t capacity = data.view.len + ARCHIVE_OVERHEAD;
  for (;;) {
    PyObject* archive = PyBytes_FromStringAndSize(nullptr, capacity);
    if (archive == nullptr) return nullptr;
    std::size_t archiveSize = 0;
    int rc;
    withoutGil([&] {
      rc = zep_compress(data.view.buf, size, PyBytes_AS_STRING(archive), static_cast<std::size_t>(capacity),
                        &archiveSize, options.get());
    });
    if (rc == ZEP_FAULT_DST_TOO_SMALL && static_cast<Py_ssize_t>(archiveSize) > capacity) {
      Py_DECREF(archive);
      capacity = static_cast<Py_ssize_t>(archiveSize);
      continue;
    }
    if (rc != ZEP_OK) {
      Py_DECREF(archive);
      return options.interrupted() ? nullptr : raiseFault(rc);
    }
    if (_PyBytes_Resize(&archive, static_cast<Py_ssize_t>(archiveSize)) != 0) return nullptr;
    return archive;
  }
}

// The output of one zep.decompress, restored straight into the bytes object
// the caller gets: the stream decoder tells each archive's size once its
// header and tree have passed, before any byte of it is restored, and the
// object grows by exactly that (realloc moves a block that large by
// remapping its pages, not by copying them), so the restored bytes are held
// once. The whole-buffer call of the library would restore into a buffer of
// its own, to be copied.
class RestoredBytes {
 public:
  RestoredBytes() = default;
  ~RestoredBytes() { Py_XDECREF(bytes_); }
  RestoredBytes(const RestoredBytes&) = delete;
  RestoredBytes& operator=(const RestoredBytes&) = delete;

  // False with MemoryError set.
  bool grow(long long more) {
    const long long size = filled_ + more;
    if (size > PY_SSIZE_T_MAX) {
      PyErr_NoMemory();
      return false;
    }
    if (bytes_ == nullptr) {
      bytes_ = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size));
      return bytes_ != nullptr;
    }
    return _PyBytes_Resize(&bytes_, static_cast<Py_ssize_t>(size)) == 0;
  }
  // The room up to the end of the archive being restored, at most `most`.
  zep_out_buffer room(std::size_t most) const {
    const std::size_t size = bytes_ == nullptr ? 0 : static_cast<std::size_t>(PyBytes_GET_SIZE(bytes_));
    return zep_out_buffer{sizeof(zep_out_buffer), bytes_ == nullptr ? nullptr : PyBytes_AS_STRING(bytes_),
                          filled_ + std::min(most, size - filled_), filled_};
  }
  void filledTo(std::size_t position) { filled_ = position; }
  long long filled() const { return static_cast<long long>(filled_); }
  PyObject* take() {
    PyObject* taken = bytes_;
    bytes_ = nullptr;
    return taken;
  }

 private:
  PyObject* bytes_ = nullptr;
  std::size_t filled_ = 0;
};

// The restored bytes to make room for once an archive's tree has passed:
// what its header announces; for a tree without a leaf, whose first code
// meets an absent child, room for that one code's byte, so that the decoder
// gets as far as the fault (a few bytes could otherwise have 2 GiB of room
// taken for them).
long long roomToTake(const zep_archive_info& info) { return info.leaf_count > 0 ? info.original_size : 1; }

// ---- Where the bytes after an archive begin another ----------------------------

// An archive has no signature: bytes after one begin another when they read
// as the start of a header whose values pass. The first six bytes hold the
// size and the node count, whose high byte is 0 or 1 in every archive;
// fewer are told from other bytes (a line of text, one newline) by
// nothing, and are trailing bytes as a file shorter than a header is no
// archive. Transfer padding, all 0x00 (a size of 0) or all 0x1A (a node
// count of 6682), begins none.
constexpr std::size_t HEADER_BYTES = 8;
constexpr std::size_t HEADER_BYTES_TELLING = 6;
static_assert(HEADER_BYTES_TELLING == 4 + 2 && HEADER_BYTES_TELLING < HEADER_BYTES,
              "the size and the node count, before the root's index");

// True when bytes[0..size) begin a header whose values pass: the part of it
// there, completed with zero bytes (a root of 0, or of the low byte there),
// which pass whenever any completion does, passes the library's checks and
// only the tree is missing.
bool beginsHeader(const unsigned char* bytes, std::size_t size) {
  if (size < HEADER_BYTES_TELLING) return false;
  unsigned char header[HEADER_BYTES] = {};
  std::memcpy(header, bytes, std::min(size, HEADER_BYTES));
  zep_archive_info info{};
  info.struct_size = sizeof info;
  return zep_read_info(header, HEADER_BYTES, &info) == ZEP_FAULT_CUT_OFF;
}

// Whether the input after an archive that ended with `fault` before its
// tree passed is an archive cut off (its header, or the part of it that
// tells, passes) rather than bytes that begin none. `rest` is that input.
bool isCutArchive(int fault, const unsigned char* rest, std::size_t size) {
  // The stream decoder cuts off in the tree only after the whole header passed.
  if (fault == ZEP_FAULT_CUT_OFF) return true;
  return fault == ZEP_FAULT_SHORT_HEADER && beginsHeader(rest, size);
}

// The room each call of the decoder is given: between two calls the
// library tells the progress callback, which is where Ctrl+C breaks in.
constexpr std::size_t RESTORE_SLICE = std::size_t{4} << 20;

PyObject* decompress(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"data", "threads", "max_restored", nullptr};
  Buffer data;
  int threads = 0;
  long long maxRestored = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "y*|$iL:decompress", const_cast<char**>(keywords), &data.view,
                                   &threads, &maxRestored))
    return nullptr;
  // The stream decoder restores on the calling thread; `threads` is taken
  // (and checked) as compress takes it. The limit is the whole series',
  // held below once each archive's tree has passed, as zep_decompress_all
  // holds it: the decoder's own would refuse an archive by its header
  // alone, before the tree that may show it is no archive.
  CallOptions options;
  if (!options.setThreads(threads) || !CallOptions::validRestoredLimit(maxRestored) || !options.breakOnSignals())
    return nullptr;
  std::unique_ptr<zep_stream_decoder, decltype(&zep_stream_decoder_free)> decoder(
      zep_stream_decoder_create(options.get()), &zep_stream_decoder_free);
  if (decoder == nullptr) return PyErr_NoMemory();

  RestoredBytes restored;
  long long archives = 0;
  long long archiveBytes = 0;
  long long trailingBytes = 0;
  zep_in_buffer in{sizeof(zep_in_buffer), data.view.buf, static_cast<std::size_t>(data.view.len), 0};
  // One archive after another, each from the byte after the one before,
  // as zep_decompress_all restores them.
  while (archives == 0 || in.pos < in.size) {
    const std::size_t archiveStart = in.pos;
    bool treePassed = false;
    int status = ZEP_STREAM_NEEDS_INPUT;
    int rc = ZEP_OK;
    for (;;) {
      zep_out_buffer out = restored.room(RESTORE_SLICE);
      withoutGil([&] { rc = zep_stream_decode(decoder.get(), &out, &in, &status); });
      restored.filledTo(out.pos);
      // All of the input is there: an archive that wants more is cut off,
      // or done without its completion bits, as finish() tells.
      if (rc == ZEP_OK && status == ZEP_STREAM_NEEDS_INPUT) rc = zep_stream_decoder_finish(decoder.get());
      zep_archive_info info{};
      info.struct_size = sizeof info;
      if (!treePassed && zep_stream_decoder_info(decoder.get(), &info) == ZEP_OK) {
        treePassed = true;
        if (rc == ZEP_OK && maxRestored > 0 && restored.filled() + info.original_size > maxRestored) {
          rc = ZEP_FAULT_SIZE_LIMIT;
        } else if (rc == ZEP_OK && !restored.grow(roomToTake(info))) {
          return nullptr;
        }
      }
      if (rc != ZEP_OK || status != ZEP_STREAM_NEEDS_ROOM) break;
    }
    // Bytes after an archive whose header or tree fail the checks begin no
    // archive: they are left alone. One whose header passes and whose
    // input ends before its tree does is cut off, as is one that fails
    // later; a stop or want of memory is the call's.
    const auto* rest = static_cast<const unsigned char*>(data.view.buf) + archiveStart;
    if (rc != ZEP_OK && archives > 0 && !treePassed && rc != ZEP_FAULT_CANCELLED && rc != ZEP_FAULT_NO_MEMORY &&
        !isCutArchive(rc, rest, in.size - archiveStart)) {
      trailingBytes = static_cast<long long>(in.size - archiveStart);
      break;
    }
    if (rc == ZEP_FAULT_SHORT_HEADER && archives > 0) rc = ZEP_FAULT_CUT_OFF;
    if (rc != ZEP_OK) return options.interrupted() ? nullptr : raiseFault(rc);
    ++archives;
    archiveBytes += static_cast<long long>(in.pos - archiveStart);
    zep_stream_decoder_reset(decoder.get());
  }
  return Py_BuildValue("(NLLL)", restored.take(), archives, archiveBytes, trailingBytes);
}

// A regular file's bytes compressed into a descriptor, on the library's
// threads: ZepFile's close() for a spool that went to a temporary file.
PyObject* compressFd(PyObject*, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"input_fd", "archive_fd", "threads", nullptr};
  int inputFd = -1;
  int archiveFd = -1;
  int threads = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "ii|$i:compress_fd", const_cast<char**>(keywords), &inputFd,
                                   &archiveFd, &threads))
    return nullptr;
  CallOptions options;
  if (!options.setThreads(threads) || !options.breakOnSignals()) return nullptr;
  zep_archive_info written{};
  written.struct_size = sizeof written;
  int rc;
  withoutGil([&] { rc = zep_compress_fd(inputFd, archiveFd, options.get(), &written); });
  if (rc != ZEP_OK) return options.interrupted() ? nullptr : raiseFault(rc);
  return PyLong_FromLongLong(written.archive_bytes);
}

PyObject* archiveInfo(PyObject*, PyObject* arg) {
  Buffer data;
  if (PyObject_GetBuffer(arg, &data.view, PyBUF_SIMPLE) != 0) return nullptr;
  zep_archive_info info{};
  info.struct_size = sizeof info;
  const int rc = zep_read_info(data.view.buf, static_cast<std::size_t>(data.view.len), &info);
  if (rc != ZEP_OK) return raiseFault(rc);
  return infoObject(info);
}

PyObject* faultMessage(PyObject*, PyObject* arg) {
  const int fault = PyLong_AsLong(arg);
  if (fault == -1 && PyErr_Occurred()) return nullptr;
  return PyUnicode_FromString(zep_fault_message(fault));
}

PyObject* usableCores(PyObject*, PyObject*) { return PyLong_FromUnsignedLong(zep_usable_cores()); }

PyObject* faultErrorObject(PyObject*, PyObject* arg) {
  const int fault = PyLong_AsLong(arg);
  if (fault == -1 && PyErr_Occurred()) return nullptr;
  return faultError(fault);
}

PyObject* isCutArchiveObject(PyObject*, PyObject* args) {
  int fault = ZEP_OK;
  Buffer rest;
  if (!PyArg_ParseTuple(args, "iy*:_is_cut_archive", &fault, &rest.view)) return nullptr;
  return PyBool_FromLong(
      isCutArchive(fault, static_cast<const unsigned char*>(rest.view.buf), static_cast<std::size_t>(rest.view.len)));
}

PyObject* registerFaultEnum(PyObject*, PyObject* arg) {
  Py_XSETREF(faultEnum, Py_NewRef(arg));
  Py_RETURN_NONE;
}

// ---- zep.ZepDecompressor -------------------------------------------------------

// One archive restored from chunks handed in as they come, as
// lzma.LZMADecompressor restores one stream: input the caller gave beyond
// what max_length let out is kept for the next call; after the archive's
// end it is unused_data. The stream decoder holds about 100 KiB.
struct Decompressor {
  PyObject_HEAD
  zep_stream_decoder* decoder;
  PyThread_type_lock lock;
  std::string* pending;  // input taken from the caller, not yet by the decoder
  PyObject* unusedData;
  long long restored;
  // The header and tree once they have passed, kept: the decoder tells
  // them no more after a fault in the codes, and a reader of joined
  // archives asks then whether bytes began an archive at all.
  zep_archive_info info;
  char infoKnown;
  char eof;
  char needsInput;
};

// Called until the tree has passed, and once more at the archive's end,
// which gives its length.
void noteInfo(Decompressor* self) {
  zep_archive_info info{};
  info.struct_size = sizeof info;
  if (zep_stream_decoder_info(self->decoder, &info) == ZEP_OK) {
    self->info = info;
    self->infoKnown = 1;
  }
}

PyObject* decompressorNew(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"max_restored", nullptr};
  long long maxRestored = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|$L:ZepDecompressor", const_cast<char**>(keywords),
                                   &maxRestored))
    return nullptr;
  CallOptions options;
  if (!options.setRestoredLimit(maxRestored)) return nullptr;
  auto* self = reinterpret_cast<Decompressor*>(type->tp_alloc(type, 0));
  if (self == nullptr) return nullptr;
  self->needsInput = 1;
  self->unusedData = PyBytes_FromStringAndSize(nullptr, 0);
  self->lock = PyThread_allocate_lock();
  self->pending = new (std::nothrow) std::string;
  self->decoder = zep_stream_decoder_create(options.get());
  if (self->unusedData == nullptr || self->lock == nullptr || self->pending == nullptr || self->decoder == nullptr) {
    Py_DECREF(self);
    return PyErr_NoMemory();
  }
  return reinterpret_cast<PyObject*>(self);
}

void decompressorDealloc(PyObject* object) {
  auto* self = reinterpret_cast<Decompressor*>(object);
  zep_stream_decoder_free(self->decoder);
  if (self->lock != nullptr) PyThread_free_lock(self->lock);
  delete self->pending;
  Py_XDECREF(self->unusedData);
  // An instance of a heap type holds a reference to its type.
  PyTypeObject* type = Py_TYPE(object);
  type->tp_free(object);
  Py_DECREF(type);
}

// Holds the decompressor's lock with the GIL let go while waiting, as the
// standard modules' decompressors do.
class DecoderLock {
 public:
  explicit DecoderLock(Decompressor* self) : lock_(self->lock) {
    if (!PyThread_acquire_lock(lock_, 0)) withoutGil([this] { PyThread_acquire_lock(lock_, 1); });
  }
  ~DecoderLock() { PyThread_release_lock(lock_); }
  DecoderLock(const DecoderLock&) = delete;
  DecoderLock& operator=(const DecoderLock&) = delete;

 private:
  PyThread_type_lock lock_;
};

// How much room to give the next call: no more than the archive still
// restores (once its header is known) and than the input at hand can code,
// as every restored byte takes at least one bit.
Py_ssize_t roomFor(const Decompressor* self, std::size_t inputLeft, Py_ssize_t maxLength, Py_ssize_t given) {
  long long room = static_cast<long long>(std::min<std::size_t>(inputLeft, (std::size_t{1} << 40))) * 8 + 4096;
  zep_archive_info info{};
  info.struct_size = sizeof info;
  if (zep_stream_decoder_info(self->decoder, &info) == ZEP_OK) {
    room = std::min(room, std::max<long long>(info.original_size - self->restored, 1));
  }
  if (maxLength >= 0) room = std::min<long long>(room, maxLength - given);
  return static_cast<Py_ssize_t>(std::min<long long>(room, PY_SSIZE_T_MAX - given));
}

PyObject* decompressorDecompress(PyObject* object, PyObject* args, PyObject* kwargs) {
  auto* self = reinterpret_cast<Decompressor*>(object);
  static const char* keywords[] = {"data", "max_length", nullptr};
  Buffer data;
  Py_ssize_t maxLength = -1;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "y*|n:decompress", const_cast<char**>(keywords), &data.view,
                                   &maxLength))
    return nullptr;
  DecoderLock locked(self);
  if (self->eof) {
    PyErr_SetString(PyExc_EOFError, "End of stream already reached");
    return nullptr;
  }
  const char* input = static_cast<const char*>(data.view.buf);
  std::size_t inputSize = static_cast<std::size_t>(data.view.len);
  if (!self->pending->empty()) {
    try {
      self->pending->append(input, inputSize);
    } catch (const std::bad_alloc&) {
      return PyErr_NoMemory();
    }
    input = self->pending->data();
    inputSize = self->pending->size();
  }
  zep_in_buffer in{sizeof(zep_in_buffer), input, inputSize, 0};

  Py_ssize_t given = 0;
  PyObject* output = PyBytes_FromStringAndSize(nullptr, roomFor(self, inputSize, maxLength, 0));
  if (output == nullptr) return nullptr;
  int status = ZEP_STREAM_NEEDS_INPUT;
  for (;;) {
    zep_out_buffer out{sizeof(zep_out_buffer), PyBytes_AS_STRING(output), static_cast<std::size_t>(PyBytes_GET_SIZE(output)),
                       static_cast<std::size_t>(given)};
    int rc;
    withoutGil([&] { rc = zep_stream_decode(self->decoder, &out, &in, &status); });
    self->restored += static_cast<long long>(out.pos) - given;
    given = static_cast<Py_ssize_t>(out.pos);
    if (rc != ZEP_OK) {
      Py_DECREF(output);
      return raiseFault(rc);
    }
    if (!self->infoKnown || status == ZEP_STREAM_DONE) noteInfo(self);
    if (status != ZEP_STREAM_NEEDS_ROOM) break;
    if (maxLength >= 0 && given >= maxLength) break;
    const Py_ssize_t more = roomFor(self, inputSize - in.pos, maxLength, given);
    if (_PyBytes_Resize(&output, given + std::max<Py_ssize_t>(more, 1)) != 0) return nullptr;
  }

  const std::string left(input + in.pos, inputSize - in.pos);
  self->eof = status == ZEP_STREAM_DONE;
  self->needsInput = status == ZEP_STREAM_NEEDS_INPUT;
  if (self->eof) {
    PyObject* unused = PyBytes_FromStringAndSize(left.data(), static_cast<Py_ssize_t>(left.size()));
    if (unused == nullptr) {
      Py_DECREF(output);
      return nullptr;
    }
    Py_SETREF(self->unusedData, unused);
    self->pending->clear();
  } else {
    try {
      *self->pending = left;
    } catch (const std::bad_alloc&) {
      Py_DECREF(output);
      return PyErr_NoMemory();
    }
    // Input still pending asks for a call without new input first.
    if (!left.empty()) self->needsInput = 0;
  }
  if (_PyBytes_Resize(&output, given) != 0) return nullptr;
  return output;
}

PyObject* decompressorFinish(PyObject* object, PyObject*) {
  auto* self = reinterpret_cast<Decompressor*>(object);
  DecoderLock locked(self);
  const int rc = zep_stream_decoder_finish(self->decoder);
  if (rc != ZEP_OK) return raiseFault(rc);
  Py_RETURN_NONE;
}

PyObject* decompressorInfo(PyObject* object, void*) {
  auto* self = reinterpret_cast<Decompressor*>(object);
  if (!self->infoKnown) Py_RETURN_NONE;
  return infoObject(self->info);
}

PyObject* decompressorEof(PyObject* object, void*) {
  return PyBool_FromLong(reinterpret_cast<Decompressor*>(object)->eof);
}
PyObject* decompressorNeedsInput(PyObject* object, void*) {
  return PyBool_FromLong(reinterpret_cast<Decompressor*>(object)->needsInput);
}
PyObject* decompressorUnusedData(PyObject* object, void*) {
  return Py_NewRef(reinterpret_cast<Decompressor*>(object)->unusedData);
}

PyObject* refusePickle(PyObject* object, PyObject*) {
  PyErr_Format(PyExc_TypeError, "cannot pickle '%s' object", Py_TYPE(object)->tp_name);
  return nullptr;
}

PyMethodDef decompressorMethods[] = {
    {"decompress", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(decompressorDecompress)),
     METH_VARARGS | METH_KEYWORDS,
     "decompress($self, /, data, max_length=-1)\n--\n\nRestores what it can of data, at most max_length bytes when it is "
     "not negative;\ninput it could not take yet is kept for the next call."},
    {"finish", decompressorFinish, METH_NOARGS,
     "finish($self, /)\n--\n\nSays that no more input comes: raises ZepError when the archive is incomplete."},
    {"__reduce__", refusePickle, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr}};

PyGetSetDef decompressorGetSet[] = {
    {"eof", decompressorEof, nullptr, "True once the archive's end was reached.", nullptr},
    {"needs_input", decompressorNeedsInput, nullptr,
     "False when decompress() can give more output without more input.", nullptr},
    {"unused_data", decompressorUnusedData, nullptr, "The bytes after the archive's end.", nullptr},
    {"info", decompressorInfo, nullptr, "The archive's header and tree (ArchiveInfo) once read, else None.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyType_Slot decompressorSlots[] = {
    {Py_tp_new, reinterpret_cast<void*>(decompressorNew)},
    {Py_tp_dealloc, reinterpret_cast<void*>(decompressorDealloc)},
    {Py_tp_methods, decompressorMethods},
    {Py_tp_getset, decompressorGetSet},
    {Py_tp_doc, const_cast<char*>("ZepDecompressor(*, max_restored=0)\n--\n\nRestores one archive from chunks, as "
                                  "lzma.LZMADecompressor does one stream.")},
    {0, nullptr}};
PyType_Spec decompressorShape = {"zep.ZepDecompressor", sizeof(Decompressor), 0, Py_TPFLAGS_DEFAULT,
                                decompressorSlots};

// ---- zep._ByteCounts and zep._Encoder: compression in two passes ----------------

// The first pass of a compression whose bytes arrive in pieces (ZepFile's
// writes): the counts of every byte value so far.
struct ByteCounts {
  PyObject_HEAD
  uint64_t counts[256];
  long long total;
};

PyObject* byteCountsNew(PyTypeObject* type, PyObject*, PyObject*) { return type->tp_alloc(type, 0); }

PyObject* byteCountsUpdate(PyObject* object, PyObject* arg) {
  auto* self = reinterpret_cast<ByteCounts*>(object);
  Buffer data;
  if (PyObject_GetBuffer(arg, &data.view, PyBUF_SIMPLE) != 0) return nullptr;
  if (data.view.len > ZEP_MAX_INPUT_BYTES - self->total) return raiseFault(ZEP_FAULT_INPUT_TOO_LONG);
  uint64_t counts[256] = {};
  withoutGil([&] { zep_count_bytes(counts, data.view.buf, static_cast<std::size_t>(data.view.len)); });
  for (int value = 0; value < 256; ++value) self->counts[value] += counts[value];
  self->total += data.view.len;
  Py_RETURN_NONE;
}

PyObject* byteCountsTotal(PyObject* object, void*) {
  return PyLong_FromLongLong(reinterpret_cast<ByteCounts*>(object)->total);
}

PyMethodDef byteCountsMethods[] = {
    {"update", byteCountsUpdate, METH_O, "update($self, data, /)\n--\n\nCounts the byte values of data."},
    {nullptr, nullptr, 0, nullptr}};
PyGetSetDef byteCountsGetSet[] = {{"total", byteCountsTotal, nullptr, "Bytes counted.", nullptr},
                                  {nullptr, nullptr, nullptr, nullptr, nullptr}};
PyType_Slot byteCountsSlots[] = {{Py_tp_new, reinterpret_cast<void*>(byteCountsNew)},
                                 {Py_tp_methods, byteCountsMethods},
                                 {Py_tp_getset, byteCountsGetSet},
                                 {Py_tp_doc, const_cast<char*>("_ByteCounts()\n--\n\nThe counts of the byte values of an input.")},
                                 {0, nullptr}};
PyType_Spec byteCountsShape = {"zep._ByteCounts", sizeof(ByteCounts), 0, Py_TPFLAGS_DEFAULT, byteCountsSlots};
PyTypeObject* byteCountsType = nullptr;

// The second pass: the codes of the counted bytes, handed in again in the
// same order; the archive is bit for bit that of compress().
struct Encoder {
  PyObject_HEAD
  zep_encoder* encoder;
  PyThread_type_lock lock;
  long long archiveBytes;
  long long given;
};

PyObject* encoderNew(PyTypeObject* type, PyObject* args, PyObject*) {
  PyObject* counts = nullptr;
  if (!PyArg_ParseTuple(args, "O!:_Encoder", byteCountsType, &counts)) return nullptr;
  auto* self = reinterpret_cast<Encoder*>(type->tp_alloc(type, 0));
  if (self == nullptr) return nullptr;
  self->lock = PyThread_allocate_lock();
  if (self->lock == nullptr) {
    Py_DECREF(self);
    return PyErr_NoMemory();
  }
  int64_t archiveBytes = 0;
  const int rc =
      zep_encoder_create(reinterpret_cast<ByteCounts*>(counts)->counts, nullptr, &self->encoder, &archiveBytes);
  if (rc != ZEP_OK) {
    Py_DECREF(self);
    return raiseFault(rc);
  }
  self->archiveBytes = archiveBytes;
  return reinterpret_cast<PyObject*>(self);
}

void encoderDealloc(PyObject* object) {
  auto* self = reinterpret_cast<Encoder*>(object);
  zep_encoder_free(self->encoder);
  if (self->lock != nullptr) PyThread_free_lock(self->lock);
  PyTypeObject* type = Py_TYPE(object);
  type->tp_free(object);
  Py_DECREF(type);
}

// Everything the encoder gives for `in` (nullptr: the input's end), into
// one bytes object no longer than the archive's rest.
PyObject* encodeInto(Encoder* self, zep_in_buffer* in) {
  if (!PyThread_acquire_lock(self->lock, 0)) {
    PyErr_SetString(PyExc_RuntimeError, "the encoder is in use by another thread");
    return nullptr;
  }
  const long long rest = self->archiveBytes - self->given;
  PyObject* output = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(rest));
  int rc = ZEP_OK;
  int status = ZEP_STREAM_NEEDS_ROOM;
  zep_out_buffer out{sizeof(zep_out_buffer), output != nullptr ? PyBytes_AS_STRING(output) : nullptr,
                     static_cast<std::size_t>(rest), 0};
  if (output != nullptr) {
    withoutGil([&] { rc = zep_encode(self->encoder, &out, in, &status); });
  }
  PyThread_release_lock(self->lock);
  if (output == nullptr) return nullptr;
  self->given += static_cast<long long>(out.pos);
  if (rc == ZEP_OK && status != (in == nullptr ? ZEP_STREAM_DONE : ZEP_STREAM_NEEDS_INPUT)) {
    // The archive's length was promised: the encoder asking for more room
    // than its rest means the bytes are not the ones counted.
    rc = ZEP_FAULT_INPUT_CHANGED;
  }
  if (rc != ZEP_OK) {
    Py_DECREF(output);
    return raiseFault(rc);
  }
  if (_PyBytes_Resize(&output, static_cast<Py_ssize_t>(out.pos)) != 0) return nullptr;
  return output;
}

PyObject* encoderEncode(PyObject* object, PyObject* arg) {
  Buffer data;
  if (PyObject_GetBuffer(arg, &data.view, PyBUF_SIMPLE) != 0) return nullptr;
  zep_in_buffer in{sizeof(zep_in_buffer), data.view.buf, static_cast<std::size_t>(data.view.len), 0};
  return encodeInto(reinterpret_cast<Encoder*>(object), &in);
}

PyObject* encoderFinish(PyObject* object, PyObject*) {
  return encodeInto(reinterpret_cast<Encoder*>(object), nullptr);
}

PyObject* encoderArchiveBytes(PyObject* object, void*) {
  return PyLong_FromLongLong(reinterpret_cast<Encoder*>(object)->archiveBytes);
}

PyMethodDef encoderMethods[] = {
    {"encode", encoderEncode, METH_O, "encode($self, data, /)\n--\n\nThe archive's next bytes for data."},
    {"finish", encoderFinish, METH_NOARGS, "finish($self, /)\n--\n\nThe archive's last bytes."},
    {nullptr, nullptr, 0, nullptr}};
PyGetSetDef encoderGetSet[] = {
    {"archive_bytes", encoderArchiveBytes, nullptr, "The archive's exact length.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr}};
PyType_Slot encoderSlots[] = {{Py_tp_new, reinterpret_cast<void*>(encoderNew)},
                              {Py_tp_dealloc, reinterpret_cast<void*>(encoderDealloc)},
                              {Py_tp_methods, encoderMethods},
                              {Py_tp_getset, encoderGetSet},
                              {Py_tp_doc, const_cast<char*>("_Encoder(counts, /)\n--\n\nThe codes of counted bytes.")},
                              {0, nullptr}};
PyType_Spec encoderShape = {"zep._Encoder", sizeof(Encoder), 0, Py_TPFLAGS_DEFAULT, encoderSlots};

// ---- The module ------------------------------------------------------------------

PyMethodDef moduleMethods[] = {
    {"compress", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(compress)), METH_VARARGS | METH_KEYWORDS,
     "compress(data, *, threads=0)\n--\n\nThe archive of data."},
    {"decompress", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(decompress)),
     METH_VARARGS | METH_KEYWORDS,
     "decompress(data, *, threads=0, max_restored=0)\n--\n\n(restored bytes, archives, archive_bytes, trailing_bytes)."},
    {"compress_fd", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(compressFd)),
     METH_VARARGS | METH_KEYWORDS,
     "compress_fd(input_fd, archive_fd, *, threads=0)\n--\n\nCompresses the regular file at input_fd into "
     "archive_fd; the archive's length."},
    {"archive_info", archiveInfo, METH_O, "archive_info(data, /)\n--\n\nThe header and tree of the archive at data's start."},
    {"fault_message", faultMessage, METH_O, "fault_message(fault, /)\n--\n\nThe library's line for a fault."},
    {"usable_cores", usableCores, METH_NOARGS, "usable_cores()\n--\n\nThe cores this process may run on."},
    {"_register_fault_enum", registerFaultEnum, METH_O, "_register_fault_enum(fault_enum, /)\n--\n\n"},
    {"_fault_error", faultErrorObject, METH_O,
     "_fault_error(fault, /)\n--\n\nThe ZepError of a fault, as the library's calls raise it."},
    {"_is_cut_archive", isCutArchiveObject, METH_VARARGS,
     "_is_cut_archive(fault, rest, /)\n--\n\nWhether input after an archive, whose restore ended with fault "
     "before its tree passed, is an archive cut off rather than bytes that begin none."},
    {nullptr, nullptr, 0, nullptr}};

PyModuleDef moduleDef = {PyModuleDef_HEAD_INIT, "zep._zep", "libzep's C calls for the package zep.", -1,
                         moduleMethods, nullptr, nullptr, nullptr, nullptr};

bool addType(PyObject* module, const char* name, PyType_Spec* shape, PyTypeObject** type) {
  PyObject* created = PyType_FromSpec(shape);
  if (created == nullptr) return false;
  if (type != nullptr) *type = reinterpret_cast<PyTypeObject*>(Py_NewRef(created));
  const bool added = PyModule_AddObjectRef(module, name, created) == 0;
  Py_DECREF(created);
  return added;
}

}  // namespace

PyMODINIT_FUNC PyInit__zep() {
  // The package is imported first on the main thread as a rule; a signal
  // check on another thread would only do nothing.
  CallOptions::mainThread = PyThread_get_thread_ident();
  PyObject* module = PyModule_Create(&moduleDef);
  if (module == nullptr) return nullptr;
  zepError = PyErr_NewExceptionWithDoc("zep.ZepError",
                                       "A fault of libzep: `fault` is its zep.Fault, `fault_name` its name, "
                                       "the message its line.",
                                       nullptr, nullptr);
  infoType = PyStructSequence_NewType(&infoDesc);
  PyObject* faults = PyDict_New();
  bool ok = zepError != nullptr && infoType != nullptr && faults != nullptr &&
            PyModule_AddObjectRef(module, "ZepError", zepError) == 0 &&
            PyModule_AddObjectRef(module, "ArchiveInfo", reinterpret_cast<PyObject*>(infoType)) == 0 &&
            addType(module, "ZepDecompressor", &decompressorShape, nullptr) &&
            addType(module, "_ByteCounts", &byteCountsShape, &byteCountsType) &&
            addType(module, "_Encoder", &encoderShape, nullptr);
  for (int fault = 0; ok && fault < ZEP_FAULT_COUNT; ++fault) {
    PyObject* value = PyLong_FromLong(fault);
    ok = value != nullptr && PyDict_SetItemString(faults, FAULT_NAMES[fault], value) == 0;
    Py_XDECREF(value);
  }
  ok = ok && PyModule_AddObjectRef(module, "FAULTS", faults) == 0 &&
       PyModule_AddIntConstant(module, "MAX_INPUT_BYTES", static_cast<long>(ZEP_MAX_INPUT_BYTES)) == 0 &&
       PyModule_AddStringConstant(module, "LIBRARY_VERSION", zep_version_string()) == 0 &&
       PyModule_AddStringConstant(module, "HEADER_VERSION", ZEP_VERSION_STRING) == 0;
  Py_XDECREF(faults);
  if (!ok) {
    Py_DECREF(module);
    return nullptr;
  }
  return module;
}
