// The pax record reader on any data, fed whole and in pieces of every size the
// input asks for: no crash, the same result however the data is cut, and a
// name that fits its buffer.

#include <stdlib.h>
#include <string.h>

#include "archive/pax_records.h"

namespace {

struct Result {
  char name[max_name_length + 1];
  entry_extensions extensions;
  char value[max_name_length];
  pax_parser parser;
};

Result whole, pieces;

void read_records(Result *result, const uint8_t *data, size_t size, uint8_t step) {
  result->extensions.name = result->name;
  clear_extensions(&result->extensions);
  pax_begin(&result->parser, size, result->value);
  const char *bytes = reinterpret_cast<const char *>(data);
  size_t at = 0;
  while (at < size && pax_wants_more(&result->parser)) {
    size_t n = step == 0 ? size - at : step;
    if (n > size - at)
      n = size - at;
    pax_feed(&result->parser, &result->extensions, bytes + at, static_cast<uint32_t>(n));
    at += n;
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  // The first byte is the size of the pieces; the rest is the data.
  read_records(&whole, data + 1, size - 1, 0);
  read_records(&pieces, data + 1, size - 1, data[0]);
  const entry_extensions &a = whole.extensions, &b = pieces.extensions;
  if (a.name_length > max_name_length || a.name_length != b.name_length ||
      a.name_rank != b.name_rank || a.has_size != b.has_size || a.size != b.size ||
      a.sparse != b.sparse || memcmp(whole.name, pieces.name, a.name_length) != 0)
    __builtin_trap();
  if (a.has_size && a.size < 0)
    __builtin_trap();
  if (a.name_rank != name_from_header && (a.name_length == 0 || whole.name[a.name_length] != '\0'))
    __builtin_trap();
  return 0;
}
