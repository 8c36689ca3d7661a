// What liblzma decodes: xz, one stream at a time (between streams the padding
// of zero bytes is passed over, and bytes that begin no stream end the
// archive; streams of several blocks, xz -T0's, decode on every core); lzip,
// one member at a time (plzip writes many); .lzma, one stream with nothing
// after it. Also a zip entry's xz stream (method 95) and LZMA data (method 14).

#include <lzma.h>
#include <stdlib.h>

#include "decoder.h"

#ifndef ZORV_XZ_THREADS_ALL_MEMORY
#define ZORV_XZ_THREADS_ALL_MEMORY 1
#endif

namespace decode {

namespace {

lzma_stream stream = LZMA_STREAM_INIT;
int format;          // format_xz, format_lzip or format_lzma
int between_streams; // a stream or member ended: padding or another may follow

// A dictionary that the system cannot give is no damage: the data may be
// right.
int fault_of(lzma_ret result) {
  return result == LZMA_MEM_ERROR || result == LZMA_MEMLIMIT_ERROR ? no_memory : damaged;
}

int start_stream() {
  // lzip's trailer (CRC-32, data and member sizes) is checked by liblzma; a
  // member ends its stream, so that the reader learns where each ends.
  if (format == format_lzip)
    return lzma_lzip_decoder(&stream, UINT64_MAX, 0) == LZMA_OK;
  if (format == format_lzma)
    return lzma_alone_decoder(&stream, UINT64_MAX) == LZMA_OK;
  lzma_mt threaded = {};
  threaded.threads = lzma_cputhreads();
  if (threaded.threads == 0)
    threaded.threads = 1;
  // What xz itself gives its threads by default: a quarter of the machine's
  // memory, so that blocks of hundreds of MiB (texlive's) still decode on
  // every core. Past it the decoder falls back to one thread rather than
  // fail; where the machine's memory is unknown, 256 MiB. (The fuzz build
  // keeps 256 MiB: a few bytes of headers can ask for blocks of gigabytes.)
  uint64_t memory = ZORV_XZ_THREADS_ALL_MEMORY ? lzma_physmem() : 0;
  threaded.memlimit_threading = memory != 0 ? memory / 4 : 256u << 20;
  threaded.memlimit_stop = UINT64_MAX;
  if (lzma_stream_decoder_mt(&stream, &threaded) == LZMA_OK)
    return 1;
  return lzma_stream_decoder(&stream, UINT64_MAX, 0) == LZMA_OK;
}

// xz's stream padding is zero bytes in fours; after it, another stream or the
// end. lzip's members follow one another; a .lzma stream is alone.
int next_stream_follows(input *in) {
  if (format != format_xz)
    return format == format_lzip && another_follows(in, format_lzip);
  uint32_t zeros = 0;
  while (input_ahead(in, 1) > 0 && in->bytes[in->start] == 0) {
    in->start++;
    zeros++;
  }
  return zeros % 4 == 0 && another_follows(in, format_xz);
}

int open_format(int which) {
  format = which;
  between_streams = 0;
  return start_stream();
}

int open_xz() { return open_format(format_xz); }
int open_lzip() { return open_format(format_lzip); }
int open_lzma() { return open_format(format_lzma); }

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
      // The blocks' checks, the index and the footer held (lzip: the
      // trailer; .lzma: the size, or the end marker).
      between_streams = 1;
      *status = member_done;
      break;
    }
    // liblzma answers LZMA_BUF_ERROR when it can go no further: with the
    // archive at its end, the stream was cut.
    if (result != LZMA_OK) {
      *status = fault_of(result);
      break;
    }
  }
  return capacity - static_cast<uint32_t>(stream.avail_out);
}

void close_xz() { lzma_end(&stream); }

// A zip entry's data: its own state, one stream on one thread (entries are
// small and many).
lzma_stream entry = LZMA_STREAM_INIT;
uint64_t entry_size;
int lzma_header_read; // LZMA: zip's header and the properties are behind

// LZMA's bytes made so far, against entry_size.
uint64_t entry_made;

int open_entry_xz(uint64_t) {
  lzma_header_read = 1;
  entry_size = size_unknown;
  return lzma_stream_decoder(&entry, UINT64_MAX, 0) == LZMA_OK;
}

// LZMA in zip: two bytes of version, two of properties size (5), then the
// properties. The data ends at `entry_size` bytes, or at its end marker.
int open_entry_lzma(uint64_t size) {
  entry_size = size;
  entry_made = 0;
  lzma_header_read = 0;
  return 1;
}

// Returns going_on once the decoder is ready, or why it is not.
int start_lzma(input *in) {
  if (input_ahead(in, 9) < 9)
    return damaged;
  const unsigned char *header = in->bytes + in->start;
  if (header[2] != 5 || header[3] != 0)
    return damaged;
  lzma_filter filters[2];
  filters[0].id = LZMA_FILTER_LZMA1;
  filters[0].options = 0;
  if (lzma_properties_decode(&filters[0], 0, header + 4, 5) != LZMA_OK)
    return damaged;
  lzma_options_lzma *options = static_cast<lzma_options_lzma *>(filters[0].options);
  // The properties name any dictionary up to 4 GiB, all of it allocated at
  // once: no more than the entry's size needs, and no more than 7-Zip writes
  // (1.5 GiB). A larger one is never needed to decode the data right.
  uint64_t most = entry_size < (1536ull << 20) ? entry_size : (1536ull << 20);
  if (most < 4096)
    most = 4096;
  if (options->dict_size > most)
    options->dict_size = static_cast<uint32_t>(most);
  // The size is not handed to liblzma: told it, liblzma 5.4 fails good data
  // whose input comes in pieces that end inside the stream's last 5 bytes.
  // The decoding stops here once the size is made, and the zip reader checks
  // the CRC-32 and the size as for every method.
  filters[0].id = LZMA_FILTER_LZMA1EXT;
  options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  options->ext_size_low = UINT32_MAX;
  options->ext_size_high = UINT32_MAX;
  filters[1].id = LZMA_VLI_UNKNOWN;
  filters[1].options = 0;
  lzma_ret result = lzma_raw_decoder(&entry, filters);
  free(options);
  in->start += 9;
  lzma_header_read = 1;
  return result == LZMA_OK ? going_on : fault_of(result);
}

uint32_t read_entry(input *in, unsigned char *out, uint32_t capacity, int *status) {
  entry.next_out = out;
  entry.avail_out = capacity;
  *status = going_on;
  if (!lzma_header_read && (*status = start_lzma(in)) != going_on)
    return 0;
  if (entry_size != size_unknown && entry_size - entry_made < capacity)
    entry.avail_out = static_cast<size_t>(entry_size - entry_made);
  uint32_t room = static_cast<uint32_t>(entry.avail_out);
  while (entry.avail_out > 0) {
    uint32_t available = input_ahead(in, 1);
    entry.next_in = in->bytes + in->start;
    entry.avail_in = available;
    size_t out_before = entry.avail_out;
    lzma_ret result = lzma_code(&entry, available == 0 ? LZMA_FINISH : LZMA_RUN);
    in->start += available - static_cast<uint32_t>(entry.avail_in);
    if (result == LZMA_STREAM_END) {
      *status = ended;
      break;
    }
    if (result != LZMA_OK || (available == 0 && entry.avail_out == out_before)) {
      *status = result == LZMA_OK ? damaged : fault_of(result);
      break;
    }
  }
  uint32_t made = room - static_cast<uint32_t>(entry.avail_out);
  entry_made += made;
  if (*status == going_on && entry_made == entry_size)
    *status = ended;
  return made;
}

void close_entry() { lzma_end(&entry); }

} // namespace

extern const decoder xz_decoder = {open_xz, read_xz, close_xz, 0};
extern const decoder lzip_decoder = {open_lzip, read_xz, close_xz, 0};
extern const decoder alone_decoder = {open_lzma, read_xz, close_xz, 0};
extern const entry_decoder entry_xz_decoder = {open_entry_xz, read_entry, close_entry};
extern const entry_decoder lzma_decoder = {open_entry_lzma, read_entry, close_entry};

} // namespace decode
