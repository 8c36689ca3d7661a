// The walk's folders on Windows, held open: the folders used last, each with
// its description file when one is open, so that an archive in any order
// reaches a folder it made without climbing to it. A held folder is opened
// without FILE_SHARE_DELETE, so that it can be neither moved nor swapped
// while held, and every folder above a held one is held too: a name of the
// current folder is then reached by one path from the top, through folders
// that are each still the one the walk made, and the process's own current
// directory never moves. Only an empty folder can become a reparse point: a
// folder gone to again is checked for one unless it holds its description
// file, held open without the sharing that a delete needs.

#define WIN32_LEAN_AND_MEAN
#define _WIN32_WINNT 0x0600
#include <windows.h>

#include "handles.h"
#include "../level_name.h"
#include "../platform.h"
#include "../recent_set.h"
#include "../system.h"

namespace sys {

namespace {

struct held {
  uint32_t key; // the walk's key; 0 in a free slot
  HANDLE folder;
  held *parent; // 0 for a folder of the top
  HANDLE description; // 0 when none is held
  uint64_t description_size;
  held *newer; // the held ones from the last used to the least
  held *older;
  held *next_in_bucket;
};

const uint32_t most_held = 1024;

held slots[most_held];
// Every folder above a held one is used after it, so the least recently
// used one has no held folder below it.
recent_set<held, 2 * most_held> used;
held top;
uint32_t in_use;
int started;
held *current;

// The directory where the walk started, and the path of the current one.
char top_path[MAX_PATH + 1];
uint32_t top_length;
const uint32_t most_path = MAX_PATH + 24 * 13 + 1;
char current_path[most_path];
uint32_t current_length;
// A name of the current folder, with its path.
char named[most_path + MAX_PATH];

// Hidden, and read-only, system and archive cleared: the DOS byte 0x02, set
// through the handle after the file's last line.
int close_description(held *h) {
  if (h->description == 0)
    return 1;
  FILE_BASIC_INFO basic = {};
  basic.FileAttributes = FILE_ATTRIBUTE_HIDDEN;
  SetFileInformationByHandle(h->description, FileBasicInfo, &basic, sizeof basic);
  int ok = CloseHandle(h->description) != 0;
  h->description = 0;
  return ok;
}

// A slot for one more folder: a fresh one, or the least recently used
// folder's, which has no held folder below it.
held *free_slot() {
  if (in_use < most_held)
    return &slots[in_use++];
  held *h = used.oldest;
  close_description(h);
  CloseHandle(h->folder);
  used.remove(h);
  return h;
}

// Opens the folder `path` itself, never what a reparse point names, and
// holds it: shared for reading and writing, never for deleting.
HANDLE open_held(const char *path) {
  HANDLE folder =
      CreateFileA(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, 0);
  return folder;
}

// Whether the held handle is a real folder, no reparse point.
int real_folder(HANDLE folder) {
  BY_HANDLE_FILE_INFORMATION about;
  return GetFileInformationByHandle(folder, &about) &&
         (about.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (about.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

} // namespace

void release_directories() {
  if (!started)
    return;
  for (uint32_t i = 0; i < in_use; i++) {
    if (slots[i].description != 0)
      CloseHandle(slots[i].description);
    CloseHandle(slots[i].folder);
    slots[i] = held();
  }
  if (top.description != 0)
    CloseHandle(top.description);
  top = held();
  used.clear();
  current = 0;
  in_use = 0;
  started = 0;
}

int start_walk() {
  release_directories();
  DWORD length = GetCurrentDirectoryA(sizeof top_path, top_path);
  if (length == 0 || length >= sizeof top_path)
    return 0;
  top_length = length;
  if (top_path[top_length - 1] == '\\')
    top_length--;
  __builtin_memcpy(current_path, top_path, top_length);
  current_length = top_length;
  current_path[current_length] = '\0';
  current = &top;
  started = 1;
  return 1;
}

int go_to(const platform::level *path, uint32_t depth, uint32_t kept) {
  (void)kept;
  if (!started && !start_walk())
    return 0;
  // The top's path, then a level at a time; every level is held, opened
  // where it is not.
  char way[most_path];
  uint32_t length = top_length;
  __builtin_memcpy(way, top_path, length);
  way[length] = '\0';
  held *above = 0;
  held *target = &top;
  int checked = 0; // the target was just opened, and checked then
  for (uint32_t i = 0; i < depth; i++) {
    if (length + 13 >= sizeof way)
      return 0;
    way[length] = '\\';
    level_name(way + length + 1, path[i].number);
    length += 13;
    held *h = used.find(path[i].key);
    if (h == 0) {
      HANDLE folder = open_held(way);
      if (folder == INVALID_HANDLE_VALUE)
        return 0;
      if (!real_folder(folder)) {
        CloseHandle(folder);
        return 0;
      }
      h = free_slot();
      *h = held();
      h->key = path[i].key;
      h->folder = folder;
      h->parent = above;
      used.add(h);
      checked = i + 1 == depth;
    }
    // Used before the ones below it: a held folder's parent is never the
    // least recently used.
    used.mark_used(h);
    above = h;
    target = h;
  }
  if (depth > 0 && !checked && target->description == 0 && !real_folder(target->folder))
    return 0;
  __builtin_memcpy(current_path, way, length);
  current_length = length;
  current_path[current_length] = '\0';
  // Every folder above the target used after it.
  for (held *h = target; h != 0 && h != &top; h = h->parent)
    used.mark_used(h);
  current = target;
  return 1;
}

const char *in_current(const char *name) {
  if (!started)
    return name;
  uint32_t length = 0;
  while (name[length] != '\0')
    length++;
  if (current_length + 1 + length >= sizeof named)
    return name;
  __builtin_memcpy(named, current_path, current_length);
  named[current_length] = '\\';
  __builtin_memcpy(named + current_length + 1, name, length + 1);
  return named;
}

const char *current_folder() { return started ? current_path : 0; }

// FindFirstFile over the top folder, the process's own directory (which
// never moves): every name, of any kind.
int each_start_name(void (*take)(void *context, const char *name, uint32_t length),
                    void *context) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA("*", &found);
  if (search == INVALID_HANDLE_VALUE)
    return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    uint32_t length = 0;
    while (found.cFileName[length] != '\0')
      length++;
    take(context, found.cFileName, length);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return 1;
}

int hold_description(int handle, uint64_t size) {
  if (!started)
    return 0;
  current->description = release_slot(handle);
  current->description_size = size;
  return 1;
}

int take_description(int *handle, uint64_t *size) {
  if (!started || current->description == 0)
    return 0;
  if (!take_slot(current->description, handle))
    return 0;
  *size = current->description_size;
  current->description = 0;
  return 1;
}

int close_descriptions() {
  if (!started)
    return 1;
  int ok = close_description(&top);
  for (held *h = used.newest; h != 0; h = h->older)
    if (!close_description(h))
      ok = 0;
  return ok;
}

} // namespace sys
