// zstd through libzstd, which goes on from one frame to the next and passes
// skippable frames over by itself; bytes that begin no frame end the archive.

#include <zstd.h>
#include <zstd_errors.h>

#include "decoder.h"

namespace decode {

namespace {

ZSTD_DStream *stream;
int frame_ended; // at the start, or a frame was whole and flushed

// libzstd refuses windows past 128 MiB unless told; `zstd --long=31` writes
// frames with a 2 GiB window, the most a frame may ask for. The window is
// allocated only when a frame asks for it. The fuzz build keeps libzstd's
// 128 MiB: a few kilobytes of frames can fill a 2 GiB window, past what a
// fuzzer may hold.
#ifndef ZORV_ZSTD_WINDOW_LOG_MAX
#define ZORV_ZSTD_WINDOW_LOG_MAX 31
#endif

int start(ZSTD_DStream *s) {
  return s != 0 && !ZSTD_isError(ZSTD_initDStream(s)) &&
         !ZSTD_isError(ZSTD_DCtx_setParameter(s, ZSTD_d_windowLogMax, ZORV_ZSTD_WINDOW_LOG_MAX));
}

// A window that the system cannot give, or larger than any this build takes,
// is no damage: the data may be right.
int fault_of(size_t result) {
  ZSTD_ErrorCode code = ZSTD_getErrorCode(result);
  return code == ZSTD_error_memory_allocation || code == ZSTD_error_frameParameter_windowTooLarge
             ? no_memory
             : damaged;
}

int open_zstd() {
  if (stream == 0)
    stream = ZSTD_createDStream();
  frame_ended = 1;
  return start(stream);
}

uint32_t read_zstd(input *in, unsigned char *out, uint32_t capacity, int *status) {
  ZSTD_outBuffer to = {out, capacity, 0};
  *status = going_on;
  while (to.pos < to.size) {
    if (frame_ended && !another_follows(in, format_zstd)) {
      *status = ended;
      break;
    }
    uint32_t available = input_ahead(in, 1);
    ZSTD_inBuffer from = {in->bytes + in->start, available, 0};
    size_t out_before = to.pos;
    size_t result = ZSTD_decompressStream(stream, &to, &from);
    in->start += static_cast<uint32_t>(from.pos);
    if (ZSTD_isError(result) || (available == 0 && to.pos == out_before && result != 0)) {
      *status = ZSTD_isError(result) ? fault_of(result) : damaged;
      break;
    }
    frame_ended = result == 0;
  }
  return static_cast<uint32_t>(to.pos);
}

void close_zstd() {}

// A zip entry's zstd data: one frame, with a stream of its own.
ZSTD_DStream *entry;

int open_entry(uint64_t) {
  if (entry == 0)
    entry = ZSTD_createDStream();
  return start(entry);
}

uint32_t read_entry(input *in, unsigned char *out, uint32_t capacity, int *status) {
  ZSTD_outBuffer to = {out, capacity, 0};
  *status = going_on;
  while (to.pos < to.size) {
    uint32_t available = input_ahead(in, 1);
    ZSTD_inBuffer from = {in->bytes + in->start, available, 0};
    size_t out_before = to.pos;
    size_t result = ZSTD_decompressStream(entry, &to, &from);
    in->start += static_cast<uint32_t>(from.pos);
    if (ZSTD_isError(result) || (available == 0 && to.pos == out_before && result != 0)) {
      *status = ZSTD_isError(result) ? fault_of(result) : damaged;
      break;
    }
    if (result == 0) {
      *status = ended;
      break;
    }
  }
  return static_cast<uint32_t>(to.pos);
}

void close_entry() {}

} // namespace

extern const decoder zstd_decoder = {open_zstd, read_zstd, close_zstd, 0};
extern const entry_decoder entry_zstd_decoder = {open_entry, read_entry, close_entry};

} // namespace decode
