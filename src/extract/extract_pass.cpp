#include "extract_pass.h"

#include "../archive/entry.h"
#include "../archive/messages.h"
#include "description_file.h"
#include "directory_table.h"
#include "short_name.h"

namespace {

// Room for a whole name and the '\' added after a directory entry's name.
const uint32_t max_prefix_length = max_name_length + 1;

// The directory the walk is in, and the bytes of an entry's name that led
// there (ending in '\', empty at the top): an entry whose name starts with
// them needs no search from the top.
directory here;
char current_prefix[max_prefix_length + 1];
uint32_t prefix_length;

// The way down from the top to `here`, a level per directory.
platform::level way[platform::deepest];
uint32_t way_depth;

const char output_file_error[] = "impossible d'ouvrir le fichier de sortie";
const char directory_error[] = "Erreur de repertoire";
const char table_full_error[] = "trop de repertoires";
const char description_error[] = "impossible d'\x82"
                                 "crire descript.ion";

// The description line comes before the file or directory it names: when it
// cannot be written, nothing is made, and the walk stops.
int describe(const char *short_name, const char *description, uint32_t length) {
  if (append_description(short_name, description, length))
    return 1;
  say_error(description_error);
  return 0;
}

// The description file stays open while the walk writes lines in its
// directory: it is put down before the walk goes into another one, and
// closed when the walk ends or stops.
int put_down_description_file() {
  if (put_down_descriptions())
    return 1;
  say_error(description_error);
  return 0;
}

int close_description_files() {
  if (close_descriptions())
    return 1;
  say_error(description_error);
  return 0;
}

// Brings the walk from `here` into `to`. The levels of the way to `to` are
// written over the current way's from where the two part, found from `to`
// upwards: only the levels that change are read from the table.
int go_to(directory to) {
  if (to == here)
    return 1;
  if (!put_down_description_file())
    return 0;
  directory_record record;
  read_directory(to, &record);
  uint32_t depth = record.depth;
  uint32_t kept = depth;
  for (directory at = to; kept > 0; kept--) {
    if (kept <= way_depth && way[kept - 1].key == at)
      break;
    way[kept - 1].key = at;
    way[kept - 1].number = record.number;
    at = record.parent;
    read_directory(at, &record);
  }
  if (!platform::go_to(way, depth, kept)) {
    say_error(directory_error);
    return 0;
  }
  here = to;
  way_depth = depth;
  return 1;
}

// The levels of a name are the pieces between '\' separators before `end`;
// empty pieces (a leading '\', a doubled one) are no level. Finds the level at
// or after `*at`, and leaves `*at` just past it.
int next_level(uint32_t end, uint32_t *at, uint32_t *start, uint32_t *length) {
  const char *name = current_entry.name;
  uint32_t i = *at;
  while (i < end && name[i] == '\\')
    i++;
  if (i >= end)
    return 0;
  *start = i;
  while (i < end && name[i] != '\\')
    i++;
  *length = i - *start;
  *at = i;
  return 1;
}

// Takes the next file number of a directory and steps its counter. Returns
// 0, stepping nothing, when the counter is at its end; `short_name` gets the
// name.
int take_file_number(directory in, char *short_name) {
  directory_record record;
  read_directory(in, &record);
  if (!make_short_name(short_name, record.file_counter, "FIC"))
    return 0;
  record.file_counter++;
  write_directory(in, &record);
  return 1;
}

// Makes the directory for the `length` bytes at `level` in the current one,
// described by `description_length` bytes from `level`, and enters it.
// `*made` is 0 when it is deeper than the system's paths reach: nothing is
// made then.
int make_level(uint32_t level, uint32_t length, uint32_t description_length, int *made) {
  const char *name = current_entry.name;
  char short_name[14];
  directory_record record;
  read_directory(here, &record);
  if (!make_short_name(short_name, record.dir_counter, "DIR")) {
    say_error(directory_error);
    return 0;
  }
  *made = way_depth < platform::deepest && platform::directory_fits(short_name);
  if (!*made)
    return 1;
  if (!room_for_child(length)) {
    say_error(table_full_error);
    return 0;
  }
  uint32_t number = record.dir_counter++;
  write_directory(here, &record);
  if (!describe(short_name, name + level, description_length))
    return 0;
  if (!platform::make_directory(short_name)) {
    take_back_description();
    say_error(directory_error);
    return 0;
  }
  return go_to(add_child(here, number, name + level, length));
}

// Gives each directory made in the run the time of its entry, now that
// nothing more is written into it (a later entry could have entered it
// again). The table holds parents before children.
int stamp_directories() {
  if (!platform::full_times)
    return 1;
  for (directory at = next_directory(top_directory); at != 0; at = next_directory(at)) {
    platform::file_time time;
    if (!get_time(at, &time))
      continue;
    directory_record record;
    read_directory(at, &record);
    if (!go_to(record.parent))
      return 0;
    char short_name[14];
    make_short_name(short_name, record.number, "DIR");
    platform::stamp_directory(short_name, &time);
  }
  return 1;
}

// Brings the walk into the directory that the levels of the current entry
// before `end` name, finding the ones this run made and making the others.
// `*rest` receives where the entry's description starts: `end`, or, when a
// level is deeper than the system's paths reach, that level, the entry landing
// in the deepest directory that fits.
int reach_directory(uint32_t end, uint32_t *rest) {
  const char *name = current_entry.name;
  *rest = end;
  // Where the search starts: the current directory when the name runs through
  // it, the top otherwise.
  directory from = top_directory;
  uint32_t kept = 0; // bytes of current_prefix that stay
  if (prefix_length <= end) {
    uint32_t i = 0;
    while (i < prefix_length && name[i] == current_prefix[i])
      i++;
    if (i == prefix_length) {
      from = here;
      kept = prefix_length;
    }
  }
  // The deepest directory already made on the way.
  directory found = from;
  uint32_t start = 0, length = 0;
  uint32_t at = kept;
  for (uint32_t i = kept; next_level(end, &i, &start, &length); at = i + 1) {
    directory child = find_child(found, name + start, length);
    if (child == 0)
      break;
    found = child;
  }
  if (found != here && !go_to(found))
    return 0;
  // The levels no directory stands for yet are made on the way.
  uint32_t i;
  for (i = at; next_level(end, &i, &start, &length); at = i + 1) {
    int made;
    if (!make_level(start, length, length + 1, &made))
      return 0;
    if (!made) {
      *rest = start;
      break;
    }
  }
  // The new prefix: the name up to the separator after the last level taken.
  for (i = kept; i < at; i++)
    current_prefix[i] = name[i];
  prefix_length = at;
  return 1;
}

// The console goes out where the run may wait: before a read of the
// archive, before a big file's data, at a stop and at the end.
int extract_file(platform::File *stream) {
  platform::console_text("Extraction du fichier ...");
  uint32_t end = current_entry.name_length;
  while (end > 0 && current_entry.name[end - 1] != '\\')
    end--;
  uint32_t rest;
  if (!reach_directory(end, &rest))
    return 0;
  char short_name[14];
  if (!take_file_number(here, short_name)) {
    say_error(output_file_error);
    return 0;
  }
  if (!describe(short_name, current_entry.name + rest, current_entry.name_length - rest))
    return 0;
  // A name already there is never overwritten: it may be an earlier extraction.
  platform::File *output = platform::create_new(short_name);
  if (output == 0) {
    take_back_description();
    say_error(output_file_error);
    return 0;
  }
  platform::stamp(output, &current_entry.time);
  if (!copy_entry(stream, output))
    return 0;
  platform::console_text("  Ok.\n");
  return 1;
}

const char too_deep[] = " trop profond, contenu plac\x82 ici.\n";

int extract_directory() {
  platform::console_text("Cr\x82"
                         "ation du r\x82"
                         "pertoire ...");
  const char *name = current_entry.name;
  uint32_t length = current_entry.name_length;
  uint32_t last_end = length > 0 && name[length - 1] == '\\' ? length - 1 : length;
  uint32_t end = last_end;
  while (end > 0 && name[end - 1] != '\\')
    end--;
  uint32_t rest;
  if (!reach_directory(end, &rest))
    return 0;
  // Deeper than the system's paths reach: what it holds lands in the deepest
  // directory that fits, each entry described by its path below it.
  if (rest != end) {
    platform::console_text(too_deep);
    return 1;
  }
  // Made already in this run, or no name of its own: nothing to make. The
  // latest entry of a directory gives its time.
  directory child = last_end == end ? 0 : find_child(here, name + end, last_end - end);
  if (last_end == end || child != 0) {
    if (child != 0)
      put_time(child, &current_entry.time);
    platform::console_text(" Ok.\n");
    return 1;
  }
  int made;
  if (!make_level(end, last_end - end, length - end, &made))
    return 0;
  if (!made) {
    platform::console_text(too_deep);
    return 1;
  }
  put_time(here, &current_entry.time);
  for (uint32_t i = prefix_length; i < last_end; i++)
    current_prefix[i] = name[i];
  current_prefix[last_end] = '\\';
  prefix_length = last_end + 1;
  platform::console_text(" Ok.\n");
  return 1;
}

int extract_unsupported(platform::File *stream) {
  platform::console_text("*** Type de fichier non support\x82 !\n");
  return pass_entry(stream);
}

// Every entry in turn, then the directories' times.
int walk(platform::File *stream) {
  for (;;) {
    if (!read_entry(stream, &current_entry))
      return 0;
    if (current_entry.kind == entry_end)
      break;
    say_name(current_entry.name, current_entry.name_length);
    platform::console_text(": ");
    int ok;
    if (current_entry.kind == entry_file)
      ok = extract_file(stream);
    else if (current_entry.kind == entry_directory)
      // A zip's directory entry may hold data: passed over after its line.
      ok = extract_directory() && pass_entry(stream);
    else
      ok = extract_unsupported(stream);
    if (!ok)
      return 0;
  }
  return close_description_files() && stamp_directories() && go_to(top_directory);
}

} // namespace

int extract_pass(platform::File *stream) {
  here = top_directory;
  prefix_length = 0;
  way_depth = 0;
  if (!platform::start_walk()) {
    say_error(directory_error);
    return 0;
  }
  if (!start_table()) {
    say_error(table_full_error);
    return 0;
  }
  // Beside what is there: the top's counters start after the numbers its
  // names and its descript.ion take (an earlier archive's), files and
  // directories apart.
  directory_record top;
  read_directory(top_directory, &top);
  if (!platform::numbers_taken(&top.file_counter, &top.dir_counter)) {
    say_error(directory_error);
    return 0;
  }
  write_directory(top_directory, &top);
  if (walk(stream))
    return 1;
  // Stopped: the lines written so far stay, and the file is hidden.
  close_descriptions();
  return 0;
}
