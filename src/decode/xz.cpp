// xz through liblzma, one stream at a time: between streams the padding of
// zero bytes is passed over, and bytes that begin no stream end the archive.
// Streams of several blocks (xz -T0) decode on every core.

#include <lzma.h>

#include "decoder.h"

namespace decode {

namespace {

lzma_stream stream = LZMA_STREAM_INIT;
int between_streams; // a stream ended: padding or another may follow

int start_stream() {
  lzma_mt threaded = {};
  threaded.threads = lzma_cputhreads();
  if (threaded.threads == 0)
    threaded.threads = 1;
  // Past this the decoder falls back to one thread rather than fail.
  threaded.memlimit_threading = 256u << 20;
  threaded.memlimit_stop = UINT64_MAX;
  if (lzma_stream_decoder_mt(&stream, &threaded) == LZMA_OK)
    return 1;
  return lzma_stream_decoder(&stream, UINT64_MAX, 0) == LZMA_OK;
}

// Stream padding is zero bytes in fours; after it, another stream or the end.
int next_stream_follows(input *in) {
  uint32_t zeros = 0;
  while (input_ahead(in, 1) > 0 && in->bytes[in->start] == 0) {
    in->start++;
    zeros++;
  }
  return zeros % 4 == 0 && another_follows(in, format_xz);
}

int open_xz() {
  between_streams = 0;
  return start_stream();
}

uint32_t read_xz(input *in, unsigned char *out, uint32_t capacity, int *status) {
  stream.next_out = out;
  stream.avail_out = capacity;
  *status = going_on;
  while (stream.avail_out > 0) {
    if (between_streams) {
      if (!next_stream_follows(in) || !start_stream()) {
        *status = ended;
        break;
      }
      between_streams = 0;
    }
    uint32_t available = input_ahead(in, 1);
    stream.next_in = in->bytes + in->start;
    stream.avail_in = available;
    lzma_ret result = lzma_code(&stream, available == 0 ? LZMA_FINISH : LZMA_RUN);
    in->start += available - static_cast<uint32_t>(stream.avail_in);
    if (result == LZMA_STREAM_END) {
      between_streams = 1;
      continue;
    }
    // liblzma answers LZMA_BUF_ERROR when it can go no further: with the
    // archive at its end, the stream was cut.
    if (result != LZMA_OK) {
      *status = damaged;
      break;
    }
  }
  return capacity - static_cast<uint32_t>(stream.avail_out);
}

void close_xz() { lzma_end(&stream); }

} // namespace

extern const decoder xz_decoder = {open_xz, read_xz, close_xz};

} // namespace decode
