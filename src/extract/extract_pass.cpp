#include "extract_pass.h"

#include "../archive/messages.h"
#include "../archive/tar_header.h"
#include "../archive/text.h"
#include "description_file.h"
#include "short_name.h"

char current_prefix[256];

namespace {

// Set when the record in current_header has been read but not handled: a nested
// pass met an entry outside its directory and left it to the enclosing one.
int header_waiting;
// Set at the end of the archive, which ends every pass at once.
int archive_ended;
// The entry's name with a NUL after it; the field itself may have none.
char entry_name[sizeof current_header.name + 1];
uint32_t entry_length;

const char output_file_error[] = "impossible d'ouvrir le fichier de sortie";
const char directory_error[] = "Erreur de repertoire";
const char seek_error[] = "Seeking error";

// Makes the next record the entry to handle, unless one is waiting already.
// Returns 0 at the end of the archive.
int next_entry(platform::File *stream) {
  if (!header_waiting) {
    if (!read_header(stream, &current_header) || current_header.name[0] == '\0') {
      archive_ended = 1;
      return 0;
    }
    header_waiting = 1;
    entry_length = name_length(&current_header);
    __builtin_memcpy(entry_name, current_header.name, entry_length);
    entry_name[entry_length] = '\0';
  }
  return 1;
}

// An entry lies in the running pass's directory when its name goes on past the
// directory's prefix. The first one that does not ends that pass.
int inside_directory(uint32_t prefix_length) {
  if (entry_length <= prefix_length)
    return 0;
  for (uint32_t i = 0; i < prefix_length; i++)
    if (entry_name[i] != current_prefix[i])
      return 0;
  return 1;
}

// Copies `size` bytes of data from the archive in 512-byte pieces. When the
// archive ends inside the data, the piece that did arrive is written too, so the
// file holds every byte the archive had.
int copy_data(platform::File *stream, platform::File *output, int64_t size) {
  char piece[512];
  while (size > 0) {
    uint32_t n = size >= 512 ? 512 : static_cast<uint32_t>(size);
    uint32_t got = platform::read(stream, piece, n);
    if (got < n) {
      platform::write(output, piece, got);
      return 0;
    }
    if (platform::write(output, piece, n) != n)
      return 0;
    size -= n;
  }
  return 1;
}

// The name and the progress text go out in one flush: nothing slow comes
// between them.
int extract_file(platform::File *stream, uint32_t *file_counter, const char *description) {
  char short_name[14];
  platform::console_text("Extraction du fichier ...");
  platform::console_flush();
  if (!make_short_name(short_name, *file_counter, "FIC")) {
    say_error(output_file_error);
    return 0;
  }
  ++*file_counter;
  if (!append_description(short_name, description))
    return 0;
  // A name already there is never overwritten: it may be an earlier extraction.
  platform::File *output = platform::create_new(short_name);
  if (output == 0) {
    say_error(output_file_error);
    return 0;
  }
  int64_t size = parse_size(&current_header);
  platform::reserve(output, static_cast<uint64_t>(size));
  // A failed copy leaves the file open; the end of the program closes it.
  if (!copy_data(stream, output, size) || !platform::close(output))
    return 0;
  if (!skip_padding(stream, size)) {
    say_error(seek_error);
    return 0;
  }
  platform::console_text("  Ok.\n");
  return 1;
}

int run_pass(platform::File *stream);

int extract_directory(platform::File *stream, uint32_t *dir_counter, uint32_t prefix_length) {
  char short_name[14];
  // The name shows before the directory is made; the progress text joins it.
  platform::console_flush();
  platform::console_text("Cr\x82"
                         "ation du r\x82"
                         "pertoire ...");
  if (!make_short_name(short_name, *dir_counter, "DIR")) {
    say_error(directory_error);
    return 0;
  }
  ++*dir_counter;
  if (!append_description(short_name, entry_name + prefix_length))
    return 0;
  if (!platform::make_directory(short_name) || !platform::change_directory(short_name)) {
    say_error(directory_error);
    return 0;
  }
  __builtin_memcpy(current_prefix, entry_name, entry_length + 1);
  if (entry_name[entry_length - 1] != '\\') {
    current_prefix[entry_length] = '\\';
    current_prefix[entry_length + 1] = '\0';
  }
  platform::console_text(" Ok.\n");
  if (!run_pass(stream))
    return 0;
  platform::change_directory("..");
  current_prefix[prefix_length] = '\0';
  return 1;
}

int extract_unsupported(platform::File *stream) {
  platform::console_text("*** Type de fichier non support\x82 !\n");
  platform::console_flush();
  if (!skip_entry(stream, stored_size(&current_header))) {
    say_error(seek_error);
    return 0;
  }
  return 1;
}

// One directory level: counters start at 0 in every directory.
int run_pass(platform::File *stream) {
  uint32_t file_counter = 0;
  uint32_t dir_counter = 0;
  uint32_t prefix_length = text_length(current_prefix);
  while (!archive_ended && next_entry(stream) && inside_directory(prefix_length)) {
    header_waiting = 0;
    say_name(entry_name, entry_length);
    platform::console_text(": ");
    int ok;
    if (current_header.typeflag == '\0' || current_header.typeflag == '0')
      ok = extract_file(stream, &file_counter, entry_name + prefix_length);
    else if (current_header.typeflag == '5')
      ok = extract_directory(stream, &dir_counter, prefix_length);
    else
      ok = extract_unsupported(stream);
    if (!ok)
      return 0;
  }
  return 1;
}

} // namespace

int extract_pass(platform::File *stream) {
  current_prefix[0] = '\0';
  header_waiting = 0;
  archive_ended = 0;
  return run_pass(stream);
}
