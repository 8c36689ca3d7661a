// The numbers an earlier run (or anyone) took in the start directory: a second
// archive extracted there lands beside the first, its numbers after theirs,
// and no description line names a file twice.

#include "platform.h"
#include "system.h"

namespace platform {

namespace {

struct taken {
  uint32_t files; // one past the highest NNNNNNNN.FIC, 0 for none
  uint32_t dirs;
};

// A name of eight digits, a dot and FIC or DIR (any case) raises its count.
void take_name(void *context, const char *name, uint32_t length) {
  if (length != 12 || name[8] != '.')
    return;
  uint32_t number = 0;
  for (uint32_t i = 0; i < 8; i++) {
    if (name[i] < '0' || name[i] > '9')
      return;
    number = number * 10 + static_cast<uint32_t>(name[i] - '0');
  }
  // The extension in lower case.
  uint32_t extension = 0;
  for (uint32_t i = 9; i < 12; i++)
    extension = extension << 8 | static_cast<unsigned char>(name[i] | 0x20);
  taken *t = static_cast<taken *>(context);
  uint32_t *count = extension == ('f' << 16 | 'i' << 8 | 'c')   ? &t->files
                    : extension == ('d' << 16 | 'i' << 8 | 'r') ? &t->dirs
                                                                : 0;
  if (count != 0 && number >= *count)
    *count = number + 1;
}

// The description file's lines, a buffer at a time: the name that begins
// each (quoted when it holds a space, as 4DOS writes it) is taken as a name
// of the directory.
void take_descriptions(taken *t, int handle) {
  char name[13];
  uint32_t length = 0;
  int in_name = 1; // at a line's start, or in its first name
  uint32_t got;
  while ((got = sys::read(handle, sys::output_buffer, sys::output_buffer_size)) > 0) {
    for (uint32_t i = 0; i < got; i++) {
      char c = static_cast<char>(sys::output_buffer[i]);
      if (c == '\n' || c == '\r' || c == ' ' || c == '\t' || (c == '"' && length > 0)) {
        if (in_name)
          take_name(t, name, length);
        in_name = c == '\n';
        length = 0;
      } else if (in_name && (c != '"' || length > 0)) {
        if (length < sizeof name)
          name[length] = c;
        length++;
      }
    }
  }
  if (in_name)
    take_name(t, name, length);
}

} // namespace

int numbers_taken(uint32_t *files, uint32_t *dirs) {
  taken t = {0, 0};
  if (!sys::each_start_name(take_name, &t))
    return 0;
  int handle;
  if (sys::open_description_read(&handle)) {
    take_descriptions(&t, handle);
    sys::close(handle);
  }
  *files = t.files;
  *dirs = t.dirs;
  return 1;
}

} // namespace platform
