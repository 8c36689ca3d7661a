#ifndef ZORV_PAX_RECORDS_H
#define ZORV_PAX_RECORDS_H

#include <stdint.h>

// A pax extended header (typeflag 'x', or the older Solaris 'X') describes the
// entry that follows it. Its data is a run of records "LENGTH KEY=VALUE\n",
// LENGTH in decimal counting the whole record, its own digits and the line feed
// included:
//   30 path=projet/un nom long.txt\n
//   20 size=8589934592\n
// The data may be any size (an extended attribute can take 100 KB before the
// path), so it is read as it arrives, in pieces, into fixed buffers.

// The longest entry name kept; a longer one is cut to this many bytes.
const uint32_t max_name_length = 4095;

// Which record gave an entry's name. A higher rank wins whatever the order of
// the records; of two of the same rank, the later one. Only the last pax
// record before an entry counts, whole; a GNU long name counts where that
// record gave no name.
const int name_from_header = 0;
const int name_from_long_name = 1;   // GNU 'L' record
const int name_from_path = 2;        // pax path
const int name_from_sparse_name = 3; // pax GNU.sparse.name

// What the extension records before an entry say about it.
struct entry_extensions {
  char *name; // max_name_length + 1 bytes: the entry's own name buffer
  uint32_t name_length;
  int name_rank;
  int has_size;
  int64_t size;
  int sparse; // some GNU.sparse.* key: the stored data is not the file
  int has_time; // an mtime record: seconds since 1970 UTC, maybe negative
  int64_t seconds;
  uint32_t nanoseconds;
};

// Forgets everything, for the next entry; the name buffer stays.
void clear_extensions(entry_extensions *extensions);

// Takes `length` bytes (cut to max_name_length) as the entry's name, unless a
// name of a higher rank is there already. An empty name counts as absent.
void offer_name(entry_extensions *extensions, int rank, const char *bytes, uint32_t length);

// Where the reading of one extended header stands.
struct pax_parser {
  uint64_t data_left;     // bytes of the data not yet fed
  int state;              // reading the length, the key, the value; or done
  uint64_t record_left;   // bytes of the record after the current one
  uint32_t digits;        // of the length, so far
  uint64_t record_length; // the length, so far
  char key[16];           // the key's first bytes: enough to tell the keys used
  uint32_t key_length;
  int key_kind;          // which of the keys used, once the key is whole
  uint64_t value_bytes;  // of the value, so far
  uint32_t value_length; // bytes kept of a name value, up to its first NUL
  int value_cut;         // a NUL ended the kept name value
  uint64_t number;       // a size value, or the whole seconds of a time, so far
  int number_bad;        // a size or time value that is not one
  int negative;          // a time value: its '-'
  int in_fraction;       // a time value: past its '.'
  uint32_t fraction;     // its first nine digits after the '.', as nanoseconds
  uint32_t fraction_digits;
  char *value;           // max_name_length bytes: a name value until its record is whole
};

// Starts reading an extended header of `size` bytes of data; name values are
// gathered in `value` (max_name_length bytes).
void pax_begin(pax_parser *parser, uint64_t size, char *value);

// Reads the next `count` bytes of the data. Every whole, well-formed record
// sets what it says in `extensions`: path, size (decimal, below 2^63), mtime
// (decimal seconds, maybe negative, maybe with a fraction of which nine digits
// count), GNU.sparse.name, and any GNU.sparse.* key marks the entry sparse; other keys
// and empty values are ignored. The first malformed record (LENGTH not decimal,
// shorter than its own text, reaching past the data, no '=', no final line feed)
// ends the reading; the records before it count.
void pax_feed(pax_parser *parser, entry_extensions *extensions, const char *bytes, uint32_t count);

// Whether more data can still change anything: 0 once all the data has been
// fed or a malformed record has ended the reading.
int pax_wants_more(const pax_parser *parser);

#endif
