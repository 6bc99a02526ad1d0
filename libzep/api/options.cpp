// SPDX-License-Identifier: MIT
// The zep_options handle: made, set and freed by the caller, read by calls.
#include <new>

#include "api/run_control.h"

extern "C" {

// With nothrow, running out of memory gives null instead of an exception crossing the C boundary;
// the C++ Options constructor turns that null into bad_alloc.
zep_options* zep_options_create(void) { return new (std::nothrow) zep_options(); }

void zep_options_free(zep_options* options) { delete options; }

int zep_options_set_threads(zep_options* options, int threads) {
  // Zero is accepted and is also the default; a refused value leaves the earlier setting in place.
  if (options == nullptr || threads < 0) return ZEP_FAULT_ARGUMENT;
  options->threads = threads;
  return ZEP_OK;
}

int zep_options_set_progress(zep_options* options, zep_progress_fn progress, void* user) {
  if (options == nullptr) return ZEP_FAULT_ARGUMENT;
  options->progress = progress;
  options->user = user;
  return ZEP_OK;
}

void zep_options_cancel(zep_options* options) {
  // Stores through the pointer, so one call raises the flag for each handle that shares it.
  if (options != nullptr) options->cancel->store(true);
}

void zep_options_reset_cancel(zep_options* options) {
  if (options != nullptr) options->cancel->store(false);
}

// The && binds tighter than ?:, so a null handle reads as not cancelled.
int zep_options_cancelled(const zep_options* options) { return options != nullptr && options->cancel->load() ? 1 : 0; }

int zep_options_share_cancel(zep_options* options, const zep_options* with) {
  if (options == nullptr || with == nullptr) return ZEP_FAULT_ARGUMENT;
  // Copies the pointer, not the flag's value. If B shares with A and C then shares with B, all
  // three use A's ownCancel, so A must outlive both.
  options->cancel = with->cancel;
  return ZEP_OK;
}

int zep_options_set_restored_limit(zep_options* options, int64_t max_restored_bytes) {
  if (options == nullptr || max_restored_bytes < 0) return ZEP_FAULT_ARGUMENT;
  options->restoredLimit = max_restored_bytes;
  return ZEP_OK;
}

int zep_options_set_writeback(zep_options* options, int on) {
  if (options == nullptr) return ZEP_FAULT_ARGUMENT;
  options->writeback = on != 0;
  return ZEP_OK;
}

}  // extern "C"
