// zstd through libzstd, which goes on from one frame to the next and passes
// skippable frames over by itself; bytes that begin no frame end the archive.

#include <zstd.h>

#include "decoder.h"

namespace decode {

namespace {

ZSTD_DStream *stream;
int frame_ended; // at the start, or a frame was whole and flushed

int open_zstd() {
  if (stream == 0)
    stream = ZSTD_createDStream();
  frame_ended = 1;
  return stream != 0 && !ZSTD_isError(ZSTD_initDStream(stream));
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
    if (ZSTD_isError(result) ||
        (available == 0 && to.pos == out_before && result != 0)) {
      *status = damaged;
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
  return entry != 0 && !ZSTD_isError(ZSTD_initDStream(entry));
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
      *status = damaged;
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

extern const decoder zstd_decoder = {open_zstd, read_zstd, close_zstd};
extern const entry_decoder entry_zstd_decoder = {open_entry, read_entry, close_entry};

} // namespace decode
