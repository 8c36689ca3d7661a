// lz4 through liblz4: frames one after another (a skippable frame is passed
// over by the library), each checked as its header asks (block and content
// checksums, content size); and the legacy frame of lz4's first versions,
// blocks of 8 MiB with no check, which ends with the file or where a frame
// begins.

#include <lz4.h>
// LZ4F_getErrorCode, to tell a want of memory from damage.
#define LZ4F_STATIC_LINKING_ONLY
#include <lz4frame.h>
#include <stdlib.h>

#include "decoder.h"

namespace decode {

namespace {

const uint32_t legacy_block = 8u << 20;
const uint32_t legacy_bound = LZ4_COMPRESSBOUND(8u << 20);

LZ4F_dctx *context;
const int between = 0; // a frame ended: another, or the end
const int in_frame = 1;
const int in_legacy = 2;
int place;
// What liblz4 asks for next: at a frame's start, its magic and the shortest
// header.
const uint32_t frame_start = 7;
size_t wanted;

// A legacy block: read whole, decoded whole, handed out in pieces.
char *legacy_in;
char *legacy_out;
uint32_t legacy_held;
uint32_t legacy_given;

int open_lz4() {
  place = between;
  wanted = frame_start;
  legacy_held = legacy_given = 0;
  if (context != 0)
    LZ4F_resetDecompressionContext(context);
  return context != 0 || !LZ4F_isError(LZ4F_createDecompressionContext(&context, LZ4F_VERSION));
}

void close_lz4() {}

// Reads a legacy block whose size is `size` and decodes it.
int read_legacy_block(input *in, uint32_t size) {
  if (legacy_in == 0) {
    legacy_in = static_cast<char *>(malloc(legacy_bound));
    legacy_out = static_cast<char *>(malloc(legacy_block));
    if (legacy_in == 0 || legacy_out == 0)
      return no_memory;
  }
  for (uint32_t got = 0; got < size;) {
    uint32_t available = input_ahead(in, 1);
    if (available == 0)
      return damaged;
    uint32_t n = size - got < available ? size - got : available;
    __builtin_memcpy(legacy_in + got, in->bytes + in->start, n);
    in->start += n;
    got += n;
  }
  int made = LZ4_decompress_safe(legacy_in, legacy_out, static_cast<int>(size),
                                 static_cast<int>(legacy_block));
  if (made <= 0)
    return damaged;
  legacy_held = static_cast<uint32_t>(made);
  legacy_given = 0;
  return going_on;
}

// The next legacy bytes into `out`; `*status` says when the frame ended (the
// file's end, or a number too large for a block's size: the next frame's
// magic) or a fault.
uint32_t read_legacy(input *in, unsigned char *out, uint32_t room, int *status) {
  if (legacy_given == legacy_held) {
    uint32_t available = input_ahead(in, 4);
    if (available == 0 || (available >= 4 && le32(in->bytes + in->start) > legacy_bound)) {
      place = between;
      return 0;
    }
    if (available < 4) {
      *status = damaged;
      return 0;
    }
    uint32_t size = le32(in->bytes + in->start);
    in->start += 4;
    if ((*status = read_legacy_block(in, size)) != going_on)
      return 0;
  }
  uint32_t n = legacy_held - legacy_given < room ? legacy_held - legacy_given : room;
  __builtin_memcpy(out, legacy_out + legacy_given, n);
  legacy_given += n;
  return n;
}

uint32_t read_lz4(input *in, unsigned char *out, uint32_t capacity, int *status) {
  uint32_t made = 0;
  *status = going_on;
  while (made < capacity && *status == going_on) {
    if (place == between) {
      if (!another_follows(in, format_lz4)) {
        *status = ended;
        break;
      }
      place = in_frame;
      if (le32(in->bytes + in->start) == 0x184C2102u) {
        in->start += 4;
        place = in_legacy;
        legacy_held = legacy_given = 0;
      }
      continue;
    }
    if (place == in_legacy) {
      made += read_legacy(in, out + made, capacity - made, status);
      continue;
    }
    // liblz4 is handed no more than the part of the frame it asks for next
    // (a header, a block, the checksum): a call that fails tells nothing of
    // what it made, and so makes nothing but the part that fails.
    uint32_t available = input_ahead(in, 1);
    size_t to = capacity - made;
    size_t from = available < wanted ? available : wanted;
    LZ4F_decompressOptions_t options = {};
    size_t hint = LZ4F_decompress(context, out + made, &to, in->bytes + in->start, &from, &options);
    if (LZ4F_isError(hint)) {
      *status = LZ4F_getErrorCode(hint) == LZ4F_ERROR_allocation_failed ? no_memory : damaged;
      break;
    }
    in->start += static_cast<uint32_t>(from);
    made += static_cast<uint32_t>(to);
    wanted = hint;
    if (hint == 0) {
      // The frame is whole: its checksums and size held.
      place = between;
      wanted = frame_start;
      *status = member_done;
      break;
    }
    if (available == 0 && to == 0) {
      *status = damaged;
      break;
    }
  }
  return made;
}

} // namespace

extern const decoder lz4_decoder = {open_lz4, read_lz4, close_lz4, 0};

} // namespace decode
