#include "list_archive.h"

#include "messages.h"
#include "tar_header.h"

void list_archive(platform::File *stream) {
  while (read_header(stream, &current_header) && current_header.name[0] != '\0') {
    say_name(current_header.name, name_length(&current_header));
    platform::console_text("\n");
    if (!skip_entry(stream, stored_size(&current_header))) {
      say_error("Seeking error");
      return;
    }
  }
}
