/*
 * Passing each entry's data brings the stream to the next entry before read_entry runs again.
 */
#include "list_archive.h"

#include "entry.h"
#include "messages.h"

void list_archive(platform::File *stream) {
  while (read_entry(stream, &current_entry) && current_entry.kind != entry_end) {
    say_name(current_entry.name, current_entry.name_length);
    platform::console_text("\n");
    if (!pass_entry(stream))
      return;
  }
}
