#include "extract_pass.h"

#include "../archive/messages.h"
#include "../archive/tar_entry.h"
#include "../archive/tar_header.h"
#include "../archive/text.h"
#include "description_file.h"
#include "short_name.h"

char current_prefix[max_prefix_length + 1];

namespace {

// Set when current_entry has been read but not handled: a nested pass met an
// entry outside its directory and left it to the enclosing one.
int entry_waiting;
// Set at the end of the archive, which ends every pass at once.
int archive_ended;
// Set when reading an entry failed (its message is out): the walk failed.
int read_failed;

const char output_file_error[] = "impossible d'ouvrir le fichier de sortie";
const char directory_error[] = "Erreur de repertoire";
const char seek_error[] = "Seeking error";

// Makes the next entry the one to handle, unless one is waiting already.
// Returns 0 at the end of the archive, and when reading failed.
int next_entry(platform::File *stream) {
  if (!entry_waiting) {
    if (!read_entry(stream, &current_entry))
      read_failed = 1;
    if (read_failed || current_entry.kind == entry_end) {
      archive_ended = 1;
      return 0;
    }
    entry_waiting = 1;
  }
  return 1;
}

// An entry lies in the running pass's directory when its name goes on past the
// directory's prefix. The first one that does not ends that pass.
int inside_directory(uint32_t prefix_length) {
  if (current_entry.name_length <= prefix_length)
    return 0;
  for (uint32_t i = 0; i < prefix_length; i++)
    if (current_entry.name[i] != current_prefix[i])
      return 0;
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
  int64_t size = current_entry.size;
  // A failed copy leaves the file open; the end of the program closes it.
  if (platform::copy(stream, output, static_cast<uint64_t>(size)) != static_cast<uint64_t>(size) ||
      !platform::close(output))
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
  // Deeper than the system's paths reach: the directory is not made, and what
  // it holds lands here, each entry described by its path below this level.
  if (!platform::directory_fits(short_name)) {
    platform::console_text(" trop profond, contenu plac\x82 ici.\n");
    return 1;
  }
  ++*dir_counter;
  if (!append_description(short_name, current_entry.name + prefix_length))
    return 0;
  if (!platform::make_directory(short_name) || !platform::change_directory(short_name)) {
    say_error(directory_error);
    return 0;
  }
  uint32_t length = current_entry.name_length;
  __builtin_memcpy(current_prefix, current_entry.name, length + 1);
  if (current_entry.name[length - 1] != '\\') {
    current_prefix[length] = '\\';
    current_prefix[length + 1] = '\0';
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
  if (!skip_entry(stream, current_entry.size)) {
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
    entry_waiting = 0;
    say_name(current_entry.name, current_entry.name_length);
    platform::console_text(": ");
    int ok;
    if (current_entry.kind == entry_file)
      ok = extract_file(stream, &file_counter, current_entry.name + prefix_length);
    else if (current_entry.kind == entry_directory)
      ok = extract_directory(stream, &dir_counter, prefix_length);
    else
      ok = extract_unsupported(stream);
    if (!ok)
      return 0;
  }
  return !read_failed;
}

} // namespace

int extract_pass(platform::File *stream) {
  current_prefix[0] = '\0';
  entry_waiting = 0;
  archive_ended = 0;
  read_failed = 0;
  return run_pass(stream);
}
