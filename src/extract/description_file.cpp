#include "description_file.h"

#include "../archive/messages.h"
#include "../archive/text.h"
#include "../platform/platform.h"

namespace {

const char description_file[] = "descript.ion";

} // namespace

int append_description(const char *short_name, const char *description, uint32_t length) {
  platform::File *file = platform::open_append(description_file);
  if (file == 0)
    return 0;
  uint32_t count = text_length(short_name);
  // Every write is checked, and the close, which writes what is buffered: a
  // line lost on a full disk is a name lost.
  int ok = platform::write(file, short_name, count) == count && platform::write(file, " ", 1) == 1;
  char piece[100];
  for (uint32_t left = length; left > 0 && ok;) {
    uint32_t n = left < sizeof piece ? left : sizeof piece;
    copy_printable(piece, description, n);
    ok = platform::write(file, piece, n) == n;
    description += n;
    left -= n;
  }
  // The line end is part of the file format: CR LF on every platform.
  ok = ok && platform::write(file, "\r\n", 2) == 2;
  if (!platform::close(file) || !ok)
    return 0;
  platform::set_hidden(description_file);
  return 1;
}
