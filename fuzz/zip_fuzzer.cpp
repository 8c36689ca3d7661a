// The zip reader on any bytes: the first byte is a piece size, the rest the
// archive. `d` and `x` of it read as a file, and read as a pipe that brings
// at most that many bytes at a time and cannot seek, must say the same and
// make the same tree. No crash, no hang, nothing made but numbered names and
// descriptions.

#include <fcntl.h>
#include <ftw.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "front/front.h"
#include "platform/platform.h"
#include "platform/posix/calls.h"

namespace {

size_t piece;
std::string console;
std::string base;
std::map<std::string, std::string> tree;

ssize_t captured_write(int fd, const void *buffer, size_t count) {
  if (fd == 1) {
    console.append(static_cast<const char *>(buffer), count);
    return static_cast<ssize_t>(count);
  }
  return ::write(fd, buffer, count);
}

ssize_t read_in_pieces(int fd, void *buffer, size_t count) {
  return ::read(fd, buffer, count < piece ? count : piece);
}

// The archive seen as a pipe: it cannot be positioned, its size is unknown.
int as_pipe(int fd, struct stat *st) {
  int result = ::fstat(fd, st);
  // Only the archive, the one file opened for reading: a description file
  // shown as a pipe would be refused.
  if (result == 0 && S_ISREG(st->st_mode) && (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY)
    st->st_mode = (st->st_mode & ~S_IFMT) | S_IFIFO;
  return result;
}

int take(const char *path, const struct stat *st, int kind, struct FTW *) {
  std::string relative = std::string(path).substr(base.size());
  if (kind == FTW_F) {
    std::string bytes;
    int fd = ::open(path, O_RDONLY);
    char buffer[65536];
    ssize_t got;
    while (fd >= 0 && (got = ::read(fd, buffer, sizeof buffer)) > 0)
      bytes.append(buffer, static_cast<size_t>(got));
    if (fd >= 0)
      ::close(fd);
    tree[relative] = bytes;
  } else if (kind == FTW_D || kind == FTW_DP) {
    tree[relative] = "D";
  } else {
    __builtin_trap(); // the walk makes files and directories only
  }
  (void)st;
  return 0;
}

int remove_one(const char *path, const struct stat *, int, struct FTW *) { return remove(path); }

// Runs `command` on the archive in a fresh directory; returns its console and
// leaves the tree it made in `tree`.
std::string run(const char *command, const std::string &archive) {
  std::string work = base + "/work";
  if (mkdir(work.c_str(), 0755) != 0 || chdir(work.c_str()) != 0)
    abort();
  console.clear();
  char program[] = "zorv";
  std::string letter = command, path = archive;
  char *argv[] = {program, &letter[0], &path[0], nullptr};
  zorv_main(3, argv);
  platform::finish();
  if (chdir(base.c_str()) != 0)
    abort();
  tree.clear();
  nftw(work.c_str(), take, 64, FTW_PHYS);
  nftw(work.c_str(), remove_one, 64, FTW_DEPTH | FTW_PHYS);
  return console;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  piece = 1 + data[0];
  if (base.empty()) {
    char name[] = "/tmp/zorv-fuzz-zip-XXXXXX";
    if (mkdtemp(name) == nullptr)
      abort();
    base = name;
  }
  std::string archive = base + "/archive.zip";
  int fd = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::write(fd, data + 1, size - 1) != static_cast<ssize_t>(size - 1))
    abort();
  ::close(fd);
  for (const char *command : {"d", "x"}) {
    sys::posix_calls = sys::real_posix_calls;
    sys::posix_calls.write = captured_write;
    std::string from_file = run(command, archive);
    std::map<std::string, std::string> file_tree = tree;
    sys::posix_calls.read = read_in_pieces;
    sys::posix_calls.fstat = as_pipe;
    std::string from_pipe = run(command, archive);
    if (from_file != from_pipe || file_tree != tree)
      __builtin_trap();
  }
  sys::posix_calls = sys::real_posix_calls;
  return 0;
}
