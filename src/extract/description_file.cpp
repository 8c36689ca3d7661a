#include "description_file.h"

#include "../archive/messages.h"
#include "../archive/text.h"
#include "../platform/platform.h"

namespace {

// The current directory's description file, once asked of the platform;
// 0 until then, and again once it is put down or closed.
platform::File *open_file;

// Where its last line starts.
uint64_t last_line;

} // namespace

int append_description(const char *short_name, const char *description, uint32_t length) {
  if (open_file == 0)
    open_file = platform::descriptions();
  platform::File *file = open_file;
  if (file == 0)
    return 0;
  // Where the line starts: a line that cannot be written whole is cut off
  // there, so that the next line, of this run or of a later one, starts a
  // line of its own.
  uint64_t line_start = platform::size(file);
  uint32_t count = text_length(short_name);
  // Every write is checked, and the commit: a line lost on a full disk is a
  // name lost.
  int ok = platform::write(file, short_name, count) == count && platform::write(file, " ", 1) == 1;
  char piece[100];
  for (uint32_t left = length; left > 0 && ok;) {
    uint32_t n = left < sizeof piece ? left : sizeof piece;
    copy_printable(piece, description, n);
    ok = platform::write(file, piece, n) == n;
    description += n;
    left -= n;
  }
  // The line end is part of the file format: CR LF on every platform. The
  // line is with the system before the file or directory it names is made.
  ok = ok && platform::write(file, "\r\n", 2) == 2 && platform::commit(file);
  if (!ok) {
    platform::cut_back(file, line_start);
    platform::close(file);
    open_file = 0;
    return 0;
  }
  last_line = line_start;
  return 1;
}

void take_back_description() {
  if (open_file != 0 && platform::cut_back(open_file, last_line))
    platform::commit(open_file);
}

int put_down_descriptions() {
  open_file = 0;
  return platform::put_down_descriptions();
}

int close_descriptions() {
  open_file = 0;
  return platform::close_descriptions();
}
