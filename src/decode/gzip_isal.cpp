// gzip through Intel's ISA-L, whose inflate measures two to three times
// zlib's speed on x86-64. The member's header is passed over here: ISA-L's
// own parser refuses a header with an extra field when it arrives in small
// pieces, as through a pipe. ISA-L decodes the deflate data and checks the
// CRC-32 and the length at the member's end, unless a thread decodes ahead:
// the reader then checks them, beside the decoding rather than after it
// (crc_by_reader). Also a zip entry's raw deflate data, and the CRC-32 of
// the host build.

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include "decoder.h"

namespace decode {

namespace {

// When isal_inflate fails on a distance that reaches before the data's start
// (or a Deflate64 distance code), it has already moved its output over the
// whole match, filled from its own buffers: what that call made last, up to a
// match's longest, is never given. What calls made before it is what zlib
// makes of the data.
const uint32_t longest_match = 258;

uint32_t without_match(uint32_t made) { return made < longest_match ? made : longest_match; }

// Which call fails, and what it made, must not depend on the pieces the
// input came in (a pipe, a file): isal_inflate is handed the input in steps
// that end at fixed points of the compressed bytes, every `step` bytes, a
// step waited for whole (or to the input's end). `taken` counts the bytes
// the calls were handed, from the start.
struct stepped {
  uint32_t step;
  uint64_t taken;
};

stepped gzip_steps = {64 * 1024, 0};
stepped raw_steps = {2 * 1024, 0}; // a zip's input holds 4 KiB

// The bytes of input the next call takes: to the next fixed point.
uint32_t next_step(input *in, stepped *s) {
  uint32_t want = s->step - static_cast<uint32_t>(s->taken % s->step);
  uint32_t available = input_ahead(in, want);
  return available < want ? available : want;
}

// 85 KiB (it holds twice the window): too large for a stack.
inflate_state state;
int between_members; // a member ended: another may follow

int header_passed; // the current member's header is behind
int first_read;    // whether the reader checks is known at the first read

// The deflate data alone when the reader checks the trailer, else the data
// and the trailer.
void start_member() {
  isal_inflate_reset(&state);
  state.crc_flag = crc_by_reader ? ISAL_DEFLATE : ISAL_GZIP_NO_HDR_VER;
  header_passed = 0;
}

int open_gzip() {
  isal_inflate_init(&state);
  gzip_steps.taken = 0;
  header_passed = 0;
  between_members = 0;
  first_read = 1;
  return 1;
}

uint32_t read_gzip(input *in, unsigned char *out, uint32_t capacity, int *status) {
  state.next_out = out;
  state.avail_out = capacity;
  *status = going_on;
  member_end.present = 0;
  if (first_read) {
    first_read = 0;
    start_member();
  }
  while (state.avail_out > 0) {
    if (between_members) {
      if (!another_follows(in, format_gzip)) {
        *status = ended;
        break;
      }
      start_member();
      between_members = 0;
    }
    if (!header_passed) {
      if (!pass_gzip_header(in)) {
        *status = damaged;
        break;
      }
      header_passed = 1;
    }
    uint32_t available = next_step(in, &gzip_steps);
    state.next_in = in->bytes + in->start;
    state.avail_in = available;
    uint32_t out_before = state.avail_out;
    int result = isal_inflate(&state);
    in->start += available - state.avail_in;
    gzip_steps.taken += available - state.avail_in;
    if (result < 0) {
      state.avail_out += without_match(out_before - state.avail_out);
      *status = damaged;
      break;
    }
    if (state.block_state == ISAL_BLOCK_FINISH) {
      between_members = 1;
      *status = member_done;
      if (state.crc_flag != ISAL_DEFLATE)
        break;
      // The reader checks the member: the read ends with its last byte.
      in->start -= static_cast<uint32_t>(state.read_in_length) / 8;
      state.read_in_length = 0;
      if (input_ahead(in, 8) < 8) {
        *status = damaged;
        break;
      }
      member_end.present = 1;
      member_end.crc = le32(in->bytes + in->start);
      member_end.size = le32(in->bytes + in->start + 4);
      in->start += 8;
      break;
    }
    // ISA-L keeps input and output of its own; only when it takes nothing and
    // gives nothing with the archive at its end was the member cut.
    if (available == 0 && state.avail_out == out_before) {
      *status = damaged;
      break;
    }
  }
  return capacity - state.avail_out;
}

void close_gzip() {}

// A zip entry's deflate data: no wrapper, one stream, a state of its own.
inflate_state raw;

int open_deflate(uint64_t) {
  isal_inflate_init(&raw);
  raw_steps.taken = 0;
  raw.crc_flag = ISAL_DEFLATE;
  return 1;
}

uint32_t read_deflate(input *in, unsigned char *out, uint32_t capacity, int *status) {
  raw.next_out = out;
  raw.avail_out = capacity;
  *status = going_on;
  while (raw.avail_out > 0) {
    uint32_t available = next_step(in, &raw_steps);
    raw.next_in = in->bytes + in->start;
    raw.avail_in = available;
    uint32_t out_before = raw.avail_out;
    int result = isal_inflate(&raw);
    in->start += available - raw.avail_in;
    raw_steps.taken += available - raw.avail_in;
    if (result < 0) {
      raw.avail_out += without_match(out_before - raw.avail_out);
      *status = damaged;
      break;
    }
    if (raw.block_state == ISAL_BLOCK_FINISH) {
      // The bytes ISA-L read ahead past the stream's end are not its own.
      uint32_t unused = static_cast<uint32_t>(raw.read_in_length) / 8;
      in->start -= unused;
      *status = ended;
      break;
    }
    if (available == 0 && raw.avail_out == out_before) {
      *status = damaged;
      break;
    }
  }
  return capacity - raw.avail_out;
}

void close_deflate() {}

} // namespace

extern const decoder gzip_decoder = {open_gzip, read_gzip, close_gzip, 1};
extern const entry_decoder deflate_decoder = {open_deflate, read_deflate, close_deflate};

uint32_t crc32(uint32_t crc, const unsigned char *bytes, uint32_t count) {
  return crc32_gzip_refl(crc, bytes, count);
}

} // namespace decode
