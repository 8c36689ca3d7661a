// bzip2 through libbz2, one stream at a time (pbzip2 and `cat` write several).
// A block is checked once it is whole: a cut stream gives nothing of its last
// block.

#include <bzlib.h>
#include <string.h>

#include "decoder.h"

namespace decode {

namespace {

// Two sets of open, read and close functions decode bzip2 data, each over its own static
// bz_stream, and the tables at the end hand them out. The archive's set carries on into a
// following stream, while the entry's set stops at the first stream's end. Each read lends libbz2
// the unused input, then advances in->start by what was consumed. Open must precede read, and each
// set serves one decoding at a time.
bz_stream stream;
int between_streams; // a stream ended: another may follow

int start_stream() {
  memset(&stream, 0, sizeof stream);
  return BZ2_bzDecompressInit(&stream, 0, 0) == BZ_OK;
}

int open_bzip2() {
  between_streams = 0;
  return start_stream();
}

uint32_t read_bzip2(input *in, unsigned char *out, uint32_t capacity, int *status) {
  stream.next_out = reinterpret_cast<char *>(out);
  stream.avail_out = capacity;
  *status = going_on;
  while (stream.avail_out > 0) {
    if (between_streams) {
      if (!another_follows(in, format_bzip2)) {
        *status = ended;
        break;
      }
      BZ2_bzDecompressEnd(&stream);
      char *next_out = stream.next_out;
      unsigned int avail_out = stream.avail_out;
      if (!start_stream()) {
        *status = damaged;
        break;
      }
      stream.next_out = next_out;
      stream.avail_out = avail_out;
      between_streams = 0;
    }
    uint32_t available = input_ahead(in, 1);
    stream.next_in = reinterpret_cast<char *>(in->bytes + in->start);
    stream.avail_in = available;
    unsigned int out_before = stream.avail_out;
    int result = BZ2_bzDecompress(&stream);
    in->start += available - stream.avail_in;
    if (result == BZ_STREAM_END) {
      // The stream's CRC held.
      between_streams = 1;
      *status = member_done;
      break;
    }
    if (result != BZ_OK || (available == 0 && stream.avail_out == out_before)) {
      *status = result == BZ_MEM_ERROR ? no_memory : damaged;
      break;
    }
  }
  return capacity - stream.avail_out;
}

void close_bzip2() { BZ2_bzDecompressEnd(&stream); }

// A zip entry's bzip2 stream: one, with a state of its own.
bz_stream entry;

int open_entry(uint64_t) {
  memset(&entry, 0, sizeof entry);
  return BZ2_bzDecompressInit(&entry, 0, 0) == BZ_OK;
}

uint32_t read_entry(input *in, unsigned char *out, uint32_t capacity, int *status) {
  entry.next_out = reinterpret_cast<char *>(out);
  entry.avail_out = capacity;
  *status = going_on;
  while (entry.avail_out > 0) {
    uint32_t available = input_ahead(in, 1);
    entry.next_in = reinterpret_cast<char *>(in->bytes + in->start);
    entry.avail_in = available;
    unsigned int out_before = entry.avail_out;
    int result = BZ2_bzDecompress(&entry);
    // With 500 bytes lent and 20 left over, start moves by 480, so whatever follows the entry's
    // stream stays unread.
    in->start += available - entry.avail_in;
    if (result == BZ_STREAM_END) {
      *status = ended;
      break;
    }
    if (result != BZ_OK || (available == 0 && entry.avail_out == out_before)) {
      *status = result == BZ_MEM_ERROR ? no_memory : damaged;
      break;
    }
  }
  return capacity - entry.avail_out;
}

void close_entry() { BZ2_bzDecompressEnd(&entry); }

} // namespace

extern const decoder bzip2_decoder = {open_bzip2, read_bzip2, close_bzip2, 0};
extern const entry_decoder entry_bzip2_decoder = {open_entry, read_entry, close_entry};

} // namespace decode
