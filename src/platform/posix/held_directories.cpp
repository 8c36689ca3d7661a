// The walk's directories on Linux, held by descriptor: the directory where the
// walk started, and a bounded set of those it used last, each with its
// description file when one is open, so that an archive in any order (npm's
// sorts by base name: nearly every entry in another directory) reaches a
// directory it made without climbing to it. Nothing is written through a
// link, nor into a directory put in place of one the walk made, nor into one
// moved out of the tree: a directory is opened only through real
// directories, and a held one used again only while it is still in the tree.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <stdint.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include "calls.h"
#include "held_directories.h"
#include "../level_name.h"
#include "../platform.h"
#include "../recent_set.h"
#include "../system.h"

namespace sys {

namespace {

struct held {
  uint32_t key;      // the walk's key; 0 for the top, and in a free slot
  int fd;            // O_PATH
  dev_t device;      // the directory as it was when the walk made or reached it
  ino_t inode;
  int has_description; // its description file is open: `description`
  int description;
  uint64_t description_size;
  held *newer;       // the held ones from the last used to the least
  held *older;
  held *next_in_bucket;
};

// The most directories held besides the top, each with up to two descriptors
// (itself and its description file): 8,193 at most in all, and never more
// than a quarter of what the process may open beyond what the run needs
// besides (holding_capacity). A process allowed too few to hold any holds
// only the top and the directory it is in, and closes each description file
// as the walk leaves its directory.
const uint32_t most_held = 4096;

held slots[most_held];
recent_set<held, 2 * most_held> used; // the held ones, most recently used first
held top;
held lone; // the directory the walk is in, where it holds none
int lone_open;
uint32_t capacity; // how many this run holds at most
uint32_t in_use;   // slots[0, in_use) are taken
int started;

// The directory the walk is in, and how deep.
held *current;
uint32_t current_depth;

// Whether openat2 is there (Linux 5.6 and later): otherwise the way from the
// top is checked a level at a time.
int beneath_works = 1;

// The last file system asked whether it is FAT: only FAT keeps the DOS
// attribute byte.
dev_t fat_device;
int fat_known;
int fat_answer;

int same(const held *h, const struct stat &st) {
  return S_ISDIR(st.st_mode) && h->device == st.st_dev && h->inode == st.st_ino;
}

int is_fat(int fd, dev_t device) {
  if (!fat_known || fat_device != device) {
    struct statfs fs;
    if (posix_calls.fstatfs(fd, &fs) != 0)
      return 0;
    fat_device = device;
    fat_known = 1;
    fat_answer = fs.f_type == MSDOS_SUPER_MAGIC;
  }
  return fat_answer;
}

// Closes a held description file, first marked hidden where the file system
// keeps the mark: after its last line, which on FAT sets the archive flag.
int close_description(held *h) {
  if (!h->has_description)
    return 1;
  if (is_fat(h->description, h->device))
    posix_calls.set_fat_attributes(h->description, 0x02);
  h->has_description = 0;
  return posix_calls.close(h->description) == 0;
}

// A slot for one more directory: a fresh one, or the least recently used
// directory's, let go with its description file closed (its lines were all
// written: a failed close loses nothing).
held *free_slot() {
  if (in_use < capacity)
    return &slots[in_use++];
  held *h = used.oldest;
  close_description(h);
  posix_calls.close(h->fd);
  used.remove(h);
  return h;
}

// Opens the directory at the end of `depth` levels of `path` from the top,
// through real directories only: no link on the way, nothing outside the
// top. openat2 takes the way in pieces that fit PATH_MAX, each beneath the
// directory the one before reached; without it, a level at a time.
int open_way(const platform::level *path, uint32_t depth) {
  const uint32_t piece_levels = 300;
  char way[piece_levels * 13];
  int at = top.fd;
  for (uint32_t done = 0; done < depth;) {
    uint32_t n = depth - done < piece_levels ? depth - done : piece_levels;
    if (!beneath_works)
      n = 1;
    for (uint32_t i = 0; i < n; i++) {
      level_name(way + 13 * i, path[done + i].number);
      way[13 * i + 12] = '/';
    }
    way[13 * n - 1] = '\0';
    int next;
    if (beneath_works) {
      struct open_how how = {};
      how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
      how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
      next = posix_calls.open_beneath(at, way, &how);
      if (next < 0 && errno == ENOSYS) {
        beneath_works = 0;
        continue;
      }
    } else {
      next = posix_calls.open(at, way, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
      struct stat st;
      if (next >= 0 && (posix_calls.fstat(next, &st) != 0 || !S_ISDIR(st.st_mode))) {
        posix_calls.close(next);
        next = -1;
      }
    }
    if (at != top.fd)
      posix_calls.close(at);
    if (next < 0)
      return -1;
    at = next;
    done += n;
  }
  return at;
}

// Whether a directory the walk holds is still in the tree, where it can be
// used again: its parents, as the file system has them now, lead up to the
// top in as many levels as the walk went down to it. `..` is never a link,
// so a directory moved out of the tree, or below one moved out, whatever
// link or directory was put in its place, no longer reaches the top; and
// what the walk writes goes into the directory it made, never into one put
// where that was. One call, whatever the depth, up to the depth where the
// climb no longer fits a path: deeper, the way from the top is opened and
// must lead to the same directory.
int still_there(const held *h, const platform::level *path, uint32_t depth) {
  struct stat st;
  char up[4096];
  if (3 * depth <= sizeof up) {
    for (uint32_t i = 0; i < depth; i++)
      __builtin_memcpy(up + 3 * i, "../", 3);
    up[3 * depth - 1] = '\0';
    return posix_calls.fstatat(h->fd, up, &st, 0) == 0 && same(&top, st);
  }
  int fd = open_way(path, depth);
  if (fd < 0)
    return 0;
  int ok = posix_calls.fstat(fd, &st) == 0 && same(h, st);
  posix_calls.close(fd);
  return ok;
}

// Opens a directory the walk does not hold: a directory of the current one by
// its name, never through a link; any other by its way from the top.
int open_directory(const platform::level *path, uint32_t depth, uint32_t kept, struct stat *st) {
  int fd;
  if (kept + 1 == depth && current_depth + 1 == depth) {
    char name[13];
    level_name(name, path[depth - 1].number);
    fd = posix_calls.open(current->fd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  } else {
    fd = open_way(path, depth);
  }
  if (fd < 0)
    return -1;
  if (posix_calls.fstat(fd, st) != 0 || !S_ISDIR(st->st_mode)) {
    posix_calls.close(fd);
    return -1;
  }
  return fd;
}

// How many directories this run may hold: a quarter of the descriptors the
// process may open beyond the ones it has open already (the top, the
// archive and all below them) and three more (an output file, the directory
// it goes to next, a check), each directory taking two. The soft limit is
// raised towards the hard one as far as that needs.
uint32_t holding_capacity() {
  const rlim_t reserved_descriptors = static_cast<rlim_t>(top.fd) + 1 + 3;
  struct rlimit limit;
  if (posix_calls.getrlimit(RLIMIT_NOFILE, &limit) != 0)
    return 0;
  const rlim_t wanted = 4 * (2 * static_cast<rlim_t>(most_held)) + reserved_descriptors;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
    struct rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max > wanted ? wanted
                                                                                : limit.rlim_max;
    if (posix_calls.setrlimit(RLIMIT_NOFILE, &raised) == 0)
      limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted)
    return most_held;
  if (limit.rlim_cur < reserved_descriptors)
    return 0;
  return static_cast<uint32_t>((limit.rlim_cur - reserved_descriptors) / 8);
}

} // namespace

void release_directories() {
  if (!started)
    return;
  for (uint32_t i = 0; i < in_use; i++) {
    if (slots[i].has_description)
      posix_calls.close(slots[i].description);
    posix_calls.close(slots[i].fd);
    slots[i] = held();
  }
  if (top.has_description)
    posix_calls.close(top.description);
  posix_calls.close(top.fd);
  top = held();
  if (lone_open)
    posix_calls.close(lone.fd);
  lone_open = 0;
  used.clear();
  current = 0;
  in_use = 0;
  current_depth = 0;
  started = 0;
  fat_known = 0;
}

int start_walk() {
  release_directories();
  int fd = posix_calls.open(AT_FDCWD, ".", O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0)
    return 0;
  struct stat st;
  if (posix_calls.fstat(fd, &st) != 0) {
    posix_calls.close(fd);
    return 0;
  }
  top.fd = fd;
  top.device = st.st_dev;
  top.inode = st.st_ino;
  current = &top;
  started = 1;
  capacity = holding_capacity();
  return 1;
}

// getdents through a directory stream of the top, opened from its held
// descriptor: the names of the directory the walk started in.
int each_start_name(void (*take)(void *context, const char *name, uint32_t length),
                    void *context) {
  int fd = posix_calls.open(started ? top.fd : AT_FDCWD, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0)
    return 0;
  DIR *stream = fdopendir(fd);
  if (stream == 0) {
    posix_calls.close(fd);
    return 0;
  }
  for (struct dirent *entry; (entry = readdir(stream)) != 0;) {
    uint32_t length = 0;
    while (entry->d_name[length] != '\0')
      length++;
    take(context, entry->d_name, length);
  }
  closedir(stream);
  return 1;
}

int open_description_read(int *handle) {
  int fd = posix_calls.open(started ? top.fd : AT_FDCWD, "descript.ion",
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0)
    return 0;
  struct stat st;
  if (posix_calls.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    posix_calls.close(fd);
    return 0;
  }
  *handle = fd;
  return 1;
}

// Before a walk starts (a description file written on its own), names are
// of the process's current directory.
int current_fd() { return started ? current->fd : AT_FDCWD; }

// Linux walks relative paths of any depth.
int directory_fits(const char *) { return 1; }

int make_directory(const char *name) { return posix_calls.mkdir(current_fd(), name, 0777) == 0; }

int go_to(const platform::level *path, uint32_t depth, uint32_t kept) {
  if (!started && !start_walk())
    return 0;
  if (depth == 0) {
    current = &top;
    current_depth = 0;
    return 1;
  }
  held *h = used.find(path[depth - 1].key);
  if (h != 0) {
    if (!still_there(h, path, depth))
      return 0;
  } else {
    // One descriptor back before the new one is opened: the description
    // file of the directory about to be let go.
    if (capacity > 0 && in_use == capacity)
      close_description(used.oldest);
    struct stat st;
    int fd = open_directory(path, depth, kept, &st);
    if (fd < 0)
      return 0;
    if (capacity == 0) {
      if (lone_open)
        posix_calls.close(lone.fd);
      lone.key = path[depth - 1].key;
      lone.fd = fd;
      lone_open = 1;
      current = &lone;
      current_depth = depth;
      return 1;
    }
    // The directory just left may be the one let go: the new one is opened
    // from it first.
    h = free_slot();
    h->key = path[depth - 1].key;
    h->fd = fd;
    h->device = st.st_dev;
    h->inode = st.st_ino;
    h->has_description = 0;
    used.add(h);
  }
  used.mark_used(h);
  current = h;
  current_depth = depth;
  return 1;
}

int hold_description(int handle, uint64_t size) {
  if (!started || capacity == 0)
    return 0;
  current->has_description = 1;
  current->description = handle;
  current->description_size = size;
  return 1;
}

int take_description(int *handle, uint64_t *size) {
  if (!started || !current->has_description)
    return 0;
  *handle = current->description;
  *size = current->description_size;
  current->has_description = 0;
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

// Only FAT keeps the DOS attribute byte; elsewhere there is nothing to set.
int set_hidden(const char *name) {
  int at = current_fd();
  int fd = posix_calls.open(at, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0)
    return 0;
  struct stat st;
  int ok = posix_calls.fstat(fd, &st) == 0;
  if (ok && is_fat(fd, st.st_dev))
    ok = posix_calls.set_fat_attributes(fd, 0x02) == 0;
  posix_calls.close(fd);
  return ok;
}

} // namespace sys
