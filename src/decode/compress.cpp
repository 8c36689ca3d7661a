// Unix compress (.Z), which no library decodes: its LZW, codes of 9 to 16 bits
// read from the low bit up, the width growing as the table fills; in block
// mode code 256 clears the table. compress writes its codes in groups of
// eight: where the width changes, or the table is cleared, the rest of the
// group is padding. The stream has no check and no end of its own: it ends
// with the file, and a code that names no entry yet is damage.

#include "decoder.h"
#include "lzw_table.h"

namespace decode {

namespace {

const uint32_t first_width = 9;
const uint32_t clear_code = 256;
const uint32_t no_code = 0xFFFFFFFFu;

int header_read;
uint32_t most_width;  // the header's, 9 to 16
uint32_t block_mode;  // code 256 clears the table
uint32_t width;       // of the next code
uint32_t next_entry;  // the code the next string gets
uint32_t bits;        // read, not used yet: bit_count of them, from the low bit
uint32_t bit_count;
uint32_t group_codes; // codes read since the group began, modulo 8
uint32_t previous;    // the code before, or no_code at the start
uint32_t first_byte;  // the first byte of the previous code's string

// A string partly written (the read's room ended inside it): its code, its
// length, and how many of its first bytes are written.
uint32_t string_code;
uint32_t string_length;
uint32_t string_done;

int open_compress() {
  header_read = 0;
  string_length = string_done = 0;
  return lzw::table_open();
}

void close_compress() { lzw::table_close(); }

// The next code, or no_code when fewer bits than a code are left.
uint32_t next_code(input *in) {
  while (bit_count < width) {
    if (input_ahead(in, 1) == 0)
      return no_code;
    bits |= static_cast<uint32_t>(in->bytes[in->start++]) << bit_count;
    bit_count += 8;
  }
  uint32_t code = bits & ((1u << width) - 1);
  bits >>= width;
  bit_count -= width;
  group_codes = (group_codes + 1) & 7;
  return code;
}

// Passes over the rest of the group of eight codes of this width.
void end_group(input *in) {
  while (group_codes != 0 && next_code(in) != no_code) {
  }
}

// The length of a code's string, and its first byte.
uint32_t length_of(uint32_t code, uint32_t *first) {
  uint32_t length = 1;
  for (; code >= 256; length++)
    code = lzw::table_prefix(code);
  *first = code;
  return length;
}

// Writes what room there is of the string being written; returns how many
// bytes. The table holds a string from its end: its last bytes not written
// yet are passed over first.
uint32_t write_string(unsigned char *out, uint32_t room) {
  uint32_t left = string_length - string_done;
  uint32_t count = left < room ? left : room;
  uint32_t code = string_code;
  for (uint32_t after = left - count; after > 0; after--)
    code = lzw::table_prefix(code);
  for (uint32_t i = count; i-- > 0;) {
    if (code >= 256) {
      out[i] = static_cast<unsigned char>(lzw::table_suffix(code));
      code = lzw::table_prefix(code);
    } else {
      out[i] = static_cast<unsigned char>(code);
    }
  }
  string_done += count;
  return count;
}

// The header's third byte: the largest width, and block mode. Returns 0 for
// a width compress never writes.
int read_header(input *in) {
  if (input_ahead(in, 3) < 3)
    return 0;
  uint32_t flags = in->bytes[in->start + 2];
  in->start += 3;
  most_width = flags & 0x1F;
  block_mode = flags & 0x80;
  width = first_width;
  next_entry = block_mode ? clear_code + 1 : clear_code;
  bits = bit_count = group_codes = 0;
  previous = no_code;
  header_read = 1;
  return most_width >= first_width && most_width <= 16;
}

uint32_t read_compress(input *in, unsigned char *out, uint32_t capacity, int *status) {
  *status = going_on;
  if (!header_read && !read_header(in)) {
    *status = damaged;
    return 0;
  }
  uint32_t made = write_string(out, capacity);
  while (made < capacity) {
    if (width < most_width && next_entry >> width != 0) {
      end_group(in);
      width++;
    }
    uint32_t code = next_code(in);
    if (code == no_code) {
      *status = ended;
      break;
    }
    if (code == clear_code && block_mode && previous != no_code) {
      // As compress reads it: the code after the clear makes entry 256, never
      // used, and the next entry is 257.
      end_group(in);
      width = first_width;
      next_entry = clear_code;
      continue;
    }
    // The first code is a byte; every other one names an entry made, or the
    // one it makes itself: the previous string and its first byte.
    if (previous == no_code ? code >= 256 : code > next_entry) {
      *status = damaged;
      break;
    }
    uint32_t makes_itself = code == next_entry;
    if (makes_itself)
      lzw::table_set(code, previous, first_byte);
    string_length = length_of(code, &first_byte);
    if (previous != no_code && next_entry >> most_width == 0) {
      if (!makes_itself)
        lzw::table_set(next_entry, previous, first_byte);
      next_entry++;
    }
    previous = code;
    string_code = code;
    string_done = 0;
    made += write_string(out + made, capacity - made);
  }
  return made;
}

} // namespace

extern const decoder compress_decoder = {open_compress, read_compress, close_compress, 0};

} // namespace decode
