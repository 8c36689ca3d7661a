/*
 * Parses pax data, records of the form "length key=value" and a line feed, one byte at a time.
 * pax_feed hands each byte to take_byte, whose states go from length to key to value and back. All
 * progress is kept in the parser, so the data may be cut anywhere between calls. A record changes
 * the extensions only in end_record, once its line feed stands where its length says; a malformed
 * record stops the parsing but leaves what earlier records set. pax_begin must come first.
 */
#include "pax_records.h"

namespace {

const int reading_length = 0;
const int reading_key = 1;
const int reading_value = 2;
const int finished = 3;

const int key_other = 0;
const int key_path = 1;
const int key_size = 2;
const int key_sparse_name = 3;
const int key_sparse_other = 4; // GNU.sparse.size, .map, .major, ...
const int key_mtime = 5;

// A length of this many digits reaches past any data there can be; stopping
// here keeps the number from overflowing.
const uint32_t most_length_digits = 18;

int starts_with(const char *bytes, uint32_t length, const char *text) {
  uint32_t i = 0;
  for (; text[i] != '\0'; i++)
    if (i >= length || bytes[i] != text[i])
      return 0;
  return 1;
}

int is_key(const pax_parser *parser, const char *text, uint32_t length) {
  return parser->key_length == length && starts_with(parser->key, parser->key_length, text);
}

int kind_of_key(const pax_parser *parser) {
  if (is_key(parser, "path", 4))
    return key_path;
  if (is_key(parser, "size", 4))
    return key_size;
  if (is_key(parser, "mtime", 5))
    return key_mtime;
  if (is_key(parser, "GNU.sparse.name", 15))
    return key_sparse_name;
  // key_length counts the whole key, even the part that did not fit in the buffer, so the
  // comparison is held to the bytes kept.
  uint32_t kept = parser->key_length < sizeof parser->key ? parser->key_length : sizeof parser->key;
  if (parser->key_length > 11 && starts_with(parser->key, kept, "GNU.sparse."))
    return key_sparse_other;
  return key_other;
}

void start_record(pax_parser *parser) {
  parser->state = reading_length;
  parser->digits = 0;
  parser->record_length = 0;
}

void start_value(pax_parser *parser) {
  parser->state = reading_value;
  parser->key_kind = kind_of_key(parser);
  parser->value_bytes = 0;
  parser->value_length = 0;
  parser->value_cut = 0;
  parser->number = 0;
  parser->number_bad = 0;
  parser->negative = 0;
  parser->in_fraction = 0;
  parser->fraction = 0;
  parser->fraction_digits = 0;
}

// Adds a decimal digit to the number, which stays below 2^63; the bounds are
// constants, so no 64-bit division is needed (ZORV.COM has no library for
// one).
void take_digit(pax_parser *parser, char byte) {
  const uint64_t most = static_cast<uint64_t>(INT64_MAX);
  uint64_t digit = static_cast<uint64_t>(byte - '0');
  // INT64_MAX ends in 7: once the number is 922337203685477580, a further 7 is taken and an 8 is
  // refused. A bad byte only sets the flag, and end_record then ignores the value.
  if (byte < '0' || byte > '9' || parser->number > most / 10 ||
      (parser->number == most / 10 && digit > most % 10))
    parser->number_bad = 1;
  else
    parser->number = parser->number * 10 + digit;
}

// A time: "-" first, digits, then maybe "." and more digits.
void take_time_byte(pax_parser *parser, char byte) {
  // take_value_byte has already counted this byte, so 1 means the first of the value; a "-"
  // further on counts as a bad digit.
  if (parser->value_bytes == 1 && byte == '-') {
    parser->negative = 1;
  } else if (byte == '.' && !parser->in_fraction) {
    parser->in_fraction = 1;
  } else if (!parser->in_fraction) {
    take_digit(parser, byte);
  } else if (byte < '0' || byte > '9') {
    // Bytes after the ninth fraction digit are still checked here, though their digits are
    // dropped. Nine digits stay below 10^9 and fit in 32 bits.
    parser->number_bad = 1;
  } else if (parser->fraction_digits < 9) {
    parser->fraction = parser->fraction * 10 + static_cast<uint32_t>(byte - '0');
    parser->fraction_digits++;
  }
}

void take_value_byte(pax_parser *parser, char byte) {
  parser->value_bytes++;
  if (parser->key_kind == key_path || parser->key_kind == key_sparse_name) {
    // A NUL ends the name; later bytes are passed over but still count in value_bytes. Bytes
    // beyond max_name_length are dropped, which keeps the caller's buffer from overflowing.
    if (byte == '\0')
      parser->value_cut = 1;
    else if (!parser->value_cut && parser->value_length < max_name_length)
      parser->value[parser->value_length++] = byte;
  } else if (parser->key_kind == key_size) {
    take_digit(parser, byte);
  } else if (parser->key_kind == key_mtime) {
    take_time_byte(parser, byte);
  }
}

// A record has come whole and well formed: what it says now counts. A key
// with an empty value says nothing.
void end_record(pax_parser *parser, entry_extensions *extensions) {
  if (parser->value_bytes == 0)
    return;
  switch (parser->key_kind) {
  case key_path:
    offer_name(extensions, name_from_path, parser->value, parser->value_length);
    break;
  case key_sparse_name:
    extensions->sparse = 1;
    offer_name(extensions, name_from_sparse_name, parser->value, parser->value_length);
    break;
  case key_sparse_other:
    extensions->sparse = 1;
    break;
  case key_size:
    if (!parser->number_bad) {
      extensions->has_size = 1;
      extensions->size = static_cast<int64_t>(parser->number);
    }
    break;
  case key_mtime: {
    // "-1.5" is a second and a half before 1970: -2 s and 500,000,000 ns.
    uint32_t ns = parser->fraction;
    // Scales the fraction to nanoseconds: ".25" gives 25 with two digits, and seven
    // multiplications make 250,000,000.
    for (uint32_t d = parser->fraction_digits; d < 9; d++)
      ns *= 10;
    int64_t seconds = static_cast<int64_t>(parser->number);
    if (parser->negative) {
      seconds = -seconds;
      if (ns > 0) {
        seconds--;
        ns = 1000000000 - ns;
      }
    }
    // A lone "-" has no digits and sets no time.
    if (!parser->number_bad && (parser->value_bytes > 1 || !parser->negative)) {
      extensions->has_time = 1;
      extensions->seconds = seconds;
      extensions->nanoseconds = ns;
    }
    break;
  }
  default:
    break;
  }
}

// Takes one byte of the data; returns 0 when it makes the record malformed.
int take_byte(pax_parser *parser, entry_extensions *extensions, char byte) {
  switch (parser->state) {
  case reading_length:
    if (byte >= '0' && byte <= '9' && parser->digits < most_length_digits) {
      parser->record_length = parser->record_length * 10 + static_cast<uint64_t>(byte - '0');
      parser->digits++;
      return 1;
    }
    // The record must hold its length, the space, an '=' and the line feed,
    // and must end inside the data.
    if (byte != ' ' || parser->digits == 0 || parser->record_length < parser->digits + 3)
      return 0;
    parser->record_left = parser->record_length - parser->digits - 1;
    // pax_feed has already taken the space off data_left, so both counts start at the byte after
    // it.
    if (parser->record_left > parser->data_left)
      return 0;
    parser->state = reading_key;
    parser->key_length = 0;
    return 1;
  case reading_key:
    parser->record_left--;
    if (parser->record_left == 0)
      return 0; // the last byte must be the line feed after an '='
    if (byte == '=') {
      start_value(parser);
      return 1;
    }
    if (parser->key_length < sizeof parser->key)
      parser->key[parser->key_length] = byte;
    // Counts on when the buffer is full, so a long key cannot pass for a short one that equals its
    // beginning.
    parser->key_length++;
    return 1;
  default:
    parser->record_left--;
    // Only the count ends a value, so a line feed inside it is an ordinary byte.
    if (parser->record_left > 0) {
      take_value_byte(parser, byte);
      return 1;
    }
    if (byte != '\n')
      return 0;
    end_record(parser, extensions);
    start_record(parser);
    return 1;
  }
}

} // namespace

// Leaves the name pointer and its bytes alone: the caller sets the pointer, and name_length 0 says
// that no name was given.
void clear_extensions(entry_extensions *extensions) {
  extensions->name_length = 0;
  extensions->name_rank = name_from_header;
  extensions->has_size = 0;
  extensions->size = 0;
  extensions->sparse = 0;
  extensions->has_time = 0;
  extensions->seconds = 0;
  extensions->nanoseconds = 0;
}

void offer_name(entry_extensions *extensions, int rank, const char *bytes, uint32_t length) {
  // An equal rank replaces the name, so the later of two "path" records wins; a lower rank never
  // displaces a higher one. An empty name, such as a value that starts with NUL, changes nothing.
  if (length == 0 || rank < extensions->name_rank)
    return;
  if (length > max_name_length)
    length = max_name_length;
  __builtin_memcpy(extensions->name, bytes, length);
  // The name buffer needs max_name_length + 1 bytes, for this NUL after the longest name.
  extensions->name[length] = '\0';
  extensions->name_length = length;
  extensions->name_rank = rank;
}

// Keeps the pointer to `value`, which must hold max_name_length bytes and outlive the parsing.
// Empty data is finished at once, so data_left never drops below zero.
void pax_begin(pax_parser *parser, uint64_t size, char *value) {
  parser->data_left = size;
  parser->value = value;
  start_record(parser);
  if (size == 0)
    parser->state = finished;
}

void pax_feed(pax_parser *parser, entry_extensions *extensions, const char *bytes, uint32_t count) {
  for (uint32_t i = 0; i < count && parser->state != finished; i++) {
    // Counted before take_byte, whose length check needs the bytes still to come. When the last
    // byte is used up the parser finishes, even within a record, which then has no effect.
    parser->data_left--;
    if (!take_byte(parser, extensions, bytes[i]) || parser->data_left == 0)
      parser->state = finished;
  }
}

int pax_wants_more(const pax_parser *parser) { return parser->state != finished; }
