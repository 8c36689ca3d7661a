// gzip through zlib: the decoder of ZORV.EXE, and of the host where ISA-L is
// absent. One gzip member at a time, header fields and CRC-32 checked by zlib.
// Also a zip entry's raw deflate data, and the CRC-32 of these builds.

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
      // zlib checked the trailer: every byte of the member is right.
      between_members = 1;
      *status = member_done;
      break;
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

// A zip entry's deflate data: no wrapper, one stream, its own state. zlib
// gives back the input it did not use at the stream's end.
z_stream raw;

int open_deflate(uint64_t) {
  memset(&raw, 0, sizeof raw);
  return inflateInit2(&raw, -15) == Z_OK;
}

uint32_t read_deflate(input *in, unsigned char *out, uint32_t capacity, int *status) {
  raw.next_out = out;
  raw.avail_out = capacity;
  *status = going_on;
  while (raw.avail_out > 0) {
    uint32_t available = input_ahead(in, 1);
    raw.next_in = in->bytes + in->start;
    raw.avail_in = available;
    uInt out_before = raw.avail_out;
    int result = inflate(&raw, Z_NO_FLUSH);
    in->start += available - raw.avail_in;
    if (result == Z_STREAM_END) {
      *status = ended;
      break;
    }
    int stuck = result == Z_BUF_ERROR || (raw.avail_in == available && raw.avail_out == out_before);
    if ((result != Z_OK && result != Z_BUF_ERROR) || (stuck && available == 0)) {
      *status = damaged;
      break;
    }
  }
  return capacity - raw.avail_out;
}

void close_deflate() { inflateEnd(&raw); }

} // namespace

extern const decoder gzip_decoder = {open_gzip, read_gzip, close_gzip, 0};
extern const entry_decoder deflate_decoder = {open_deflate, read_deflate, close_deflate};

uint32_t crc32(uint32_t crc, const unsigned char *bytes, uint32_t count) {
  return static_cast<uint32_t>(::crc32(crc, bytes, count));
}

} // namespace decode
