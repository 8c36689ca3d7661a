// gzip through zlib: the decoder of ZORV.EXE, and of the host where ISA-L is
// absent. One gzip member at a time, header fields and CRC-32 checked by zlib.

#include <string.h>
#include <zlib.h>

#include "decoder.h"

namespace decode {

namespace {

z_stream stream;
int between_members; // a member ended: another may follow

int open_gzip() {
  memset(&stream, 0, sizeof stream);
  between_members = 0;
  // 15 window bits, +16: a gzip wrapper, not zlib's.
  return inflateInit2(&stream, 15 + 16) == Z_OK;
}

uint32_t read_gzip(input *in, unsigned char *out, uint32_t capacity, int *status) {
  stream.next_out = out;
  stream.avail_out = capacity;
  *status = going_on;
  while (stream.avail_out > 0) {
    if (between_members) {
      if (!another_follows(in, format_gzip)) {
        *status = ended;
        break;
      }
      inflateReset(&stream);
      between_members = 0;
    }
    uint32_t available = input_ahead(in, 1);
    stream.next_in = in->bytes + in->start;
    stream.avail_in = available;
    uInt out_before = stream.avail_out;
    int result = inflate(&stream, Z_NO_FLUSH);
    in->start += available - stream.avail_in;
    if (result == Z_STREAM_END) {
      between_members = 1;
      continue;
    }
    // zlib may still have bytes of a match to give with no input; with neither
    // input nor output the member was cut.
    int stuck = result == Z_BUF_ERROR ||
                (stream.avail_in == available && stream.avail_out == out_before);
    if ((result != Z_OK && result != Z_BUF_ERROR) || (stuck && available == 0)) {
      *status = damaged;
      break;
    }
  }
  return capacity - stream.avail_out;
}

void close_gzip() { inflateEnd(&stream); }

} // namespace

extern const decoder gzip_decoder = {open_gzip, read_gzip, close_gzip};

} // namespace decode
