#include "list_archive.h"

#include "messages.h"
#include "tar_entry.h"
#include "tar_header.h"

void list_archive(platform::File *stream) {
  while (read_entry(stream, &current_entry) && current_entry.kind != entry_end) {
    say_name(current_entry.name, current_entry.name_length);
    platform::console_text("\n");
    if (!skip_entry(stream, current_entry.size)) {
      say_error("Seeking error");
      return;
    }
  }
}
