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

// Tops the bit buffer up to at least 25 bits where the input has them;
// returns 0 when it has none left.
int more_bits(input *in) {
  do {
    if (in->start == in->end && input_ahead(in, 1) == 0)
      return 0;
    bits |= static_cast<uint32_t>(in->bytes[in->start++]) << bit_count;
    bit_count += 8;
  } while (bit_count <= 24);
  return 1;
}

// The next code, or no_code when fewer bits than a code are left.
inline uint32_t next_code(input *in) {
  if (bit_count < width && !more_bits(in) && bit_count < width)
    return no_code;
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

// Writes what room there is of the string being written; returns how many
// bytes. The table holds a string from its end: its last bytes not written
// yet are passed over first.
uint32_t write_string(unsigned char *out, uint32_t room) {
  uint32_t code = string_code;
  uint32_t left = string_length - string_done;
  if (left == 0)
    return 0;
  uint32_t count = left < room ? left : room;
  for (uint32_t after = left - count; after > 0; after--)
    code = lzw::table_prefix(code);
  lzw::table_write(code, out + count, count);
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
  const uint32_t entries_end = 1u << most_width;
  while (made < capacity) {
    // The width grows when the next entry needs another bit; with 9-bit
    // codes once the table is full too, to 10 bits, as compress 4.0 writes
    // them and every reader reads them.
    if ((width < most_width || width == first_width) && next_entry >> width != 0) {
      end_group(in);
      width++;
    }
    uint32_t code = next_code(in);
    if (code == no_code) {
      *status = ended;
      break;
    }
    // The first code is a byte.
    if (previous == no_code) {
      if (code >= 256) {
        *status = damaged;
        break;
      }
      out[made++] = static_cast<unsigned char>(code);
      previous = first_byte = code;
      continue;
    }
    if (code == clear_code && block_mode) {
      // As compress reads it: the code after the clear makes entry 256, never
      // used, and the next entry is 257.
      end_group(in);
      width = first_width;
      next_entry = clear_code;
      continue;
    }
    // A byte, an entry made, or the one the code makes itself: the previous
    // string and its first byte.
    if (code < 256) {
      if (next_entry < entries_end)
        lzw::table_set(next_entry++, previous, code);
      out[made++] = static_cast<unsigned char>(code);
      previous = first_byte = code;
      continue;
    }
    if (code > next_entry) {
      *status = damaged;
      break;
    }
    if (code == next_entry) {
      lzw::table_set(next_entry++, previous, first_byte);
      string_length = lzw::table_length(code, &first_byte);
    } else {
      string_length = lzw::table_length(code, &first_byte);
      if (next_entry < entries_end)
        lzw::table_set(next_entry++, previous, first_byte);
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
