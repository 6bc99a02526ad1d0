// The coders and passes the public API runs on, for the files that also see
// "zep/zep.h". Both the archive layout and the public header name the input
// limit MAX_INPUT_BYTES; in these files the layout's one is seen as
// FORMAT_MAX_INPUT_BYTES, so that both can be in view and be tied together.
#pragma once

#define MAX_INPUT_BYTES FORMAT_MAX_INPUT_BYTES
#include "shared/archive/archive_format.h"
#undef MAX_INPUT_BYTES

#include "compressor/compression_sequence.h"
#include "compressor/encoding_pass.h"
#include "compressor/fast_passes.h"
#include "compressor/parallel_coding.h"
#include "compressor/tree_builder.h"
#include "compressor/tree_writer.h"
#include "decompressor/archive_restore.h"
#include "decompressor/fault_messages.h"
#include "shared/blockio/file.h"
#include "shared/blockio/memory_io.h"
#include "shared/console/failure.h"
#include "zep/zep.h"

static_assert(zep::FORMAT_MAX_INPUT_BYTES == zep::MAX_INPUT_BYTES, "one input limit for the format and the API");
