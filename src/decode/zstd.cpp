// zstd through libzstd, which goes on from one frame to the next and passes
// skippable frames over by itself; bytes that begin no frame end the archive.

// The frame's content checksum is checked here, not by libzstd: when it
// fails, libzstd gives nothing of the frame's last block (nothing of a frame
// it decodes in one pass), and every byte before a fault must reach the walk.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include "decoder.h"
#include "xxh64.h"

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

// The frame being decoded: whether it ends with a content checksum, the
// hash of its bytes so far, the size its header gives (checked here too:
// libzstd, fed in pieces, ends some frames that make fewer bytes than their
// header says, which it refuses when it has them whole) and the bytes made.
int has_checksum;
xxh64_state content;
unsigned long long content_size;
unsigned long long content_made;

int open_zstd() {
  if (stream == 0)
    stream = ZSTD_createDStream();
  frame_ended = 1;
  return start(stream) && !ZSTD_isError(ZSTD_DCtx_setParameter(stream, ZSTD_d_forceIgnoreChecksum,
                                                                 ZSTD_d_ignoreChecksum));
}

// A frame begins at `start`: its header's descriptor says whether a checksum
// ends it (bit 2). Skippable frames have none.
void begin_frame(input *in) {
  uint32_t available = input_ahead(in, ZSTD_FRAMEHEADERSIZE_MAX);
  const unsigned char *p = in->bytes + in->start;
  has_checksum = available >= 5 && le32(p) == 0xFD2FB528u && (p[4] & 0x04);
  content_size = ZSTD_getFrameContentSize(p, available);
  if (content_size == ZSTD_CONTENTSIZE_ERROR)
    content_size = ZSTD_CONTENTSIZE_UNKNOWN;
  content_made = 0;
  xxh64_start(&content);
}

// The frame just ended: its last four bytes, still before `start` (the input
// keeps kept_back used bytes), are the low half of its content's XXH64.
int checksum_holds(const input *in) {
  return !has_checksum ||
         le32(in->bytes + in->start - 4) == static_cast<uint32_t>(xxh64_digest(&content));
}

uint32_t read_zstd(input *in, unsigned char *out, uint32_t capacity, int *status) {
  ZSTD_outBuffer to = {out, capacity, 0};
  *status = going_on;
  while (to.pos < to.size) {
    if (frame_ended) {
      if (!another_follows(in, format_zstd)) {
        *status = ended;
        break;
      }
      begin_frame(in);
      frame_ended = 0;
    }
    uint32_t available = input_ahead(in, 1);
    ZSTD_inBuffer from = {in->bytes + in->start, available, 0};
    size_t out_before = to.pos;
    size_t result = ZSTD_decompressStream(stream, &to, &from);
    in->start += static_cast<uint32_t>(from.pos);
    if (has_checksum)
      xxh64_add(&content, out + out_before, static_cast<uint32_t>(to.pos - out_before));
    content_made += to.pos - out_before;
    if (ZSTD_isError(result) || (available == 0 && to.pos == out_before && result != 0)) {
      *status = ZSTD_isError(result) ? fault_of(result) : damaged;
      break;
    }
    // A frame whole and flushed (a skippable frame ends so too).
    if (result == 0) {
      frame_ended = 1;
      int whole = content_size == ZSTD_CONTENTSIZE_UNKNOWN || content_size == content_made;
      *status = whole && checksum_holds(in) ? member_done : damaged;
      break;
    }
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
