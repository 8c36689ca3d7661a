// Failures during an extraction: the message, what stays on disk, and the
// directory the program ends in. What the file system can refuse even to root is
// done for real; the rest through the platform's call table.

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <unistd.h>

#include "extract/short_name.h"

#include "in_process.h"
#include "tar_writer.h"

namespace tartest {
namespace {

using Tree = std::map<std::string, std::string>;

const std::string output_error = "ZORV erreur : impossible d'ouvrir le fichier de sortie !\n";
const std::string directory_error = "ZORV erreur : Erreur de repertoire !\n";
const std::string seek_error = "ZORV erreur : Seeking error !\n";

// A name in the way of a number, planted before the run (a link, a file
// where a directory goes): its number is passed over, and nothing is ever
// written through it.
TEST_F(Sandbox, PlantedLinkCannotRedirectAWrite) {
  ASSERT_EQ(symlink((root + "/target").c_str(), path("out/00000000.FIC").c_str()), 0);
  Outcome run = zorv({"x", archive(file("a", "payload") + end())});
  EXPECT_EQ(run.out, banner + "a" + file_ok);
  EXPECT_NE(access(path("target").c_str(), F_OK), 0);
  EXPECT_EQ(read_file(path("out/00000001.FIC")), "payload");
}

TEST_F(Sandbox, ExistingDirectoryNameIsPassedOver) {
  write_file(path("out/00000000.DIR"), "mine");
  Outcome run = zorv({"x", archive(directory("d/") + file("d/x", "x") + file("y", "y") + end())});
  EXPECT_EQ(run.out, banner + "d\\" + dir_ok + "d\\x" + file_ok + "y" + file_ok);
  EXPECT_TRUE(same_tree({{"00000000.DIR", F("mine")},
                         {"00000001.DIR", "D"},
                         {"00000001.DIR/00000000.FIC", F("x")},
                         {"00000001.DIR/descript.ion", F("00000000.FIC x\r\n")},
                         {"00000000.FIC", F("y")},
                         {"descript.ion", F("00000001.DIR d\\\r\n00000000.FIC y\r\n")}},
                        snapshot(work)));
}

// A description file that cannot be opened stops the walk with its message,
// and nothing made for the entry.
TEST_F(Sandbox, UnopenableDescriptionFileIsTold) {
  ASSERT_EQ(mkdir(path("out/descript.ion").c_str(), 0755), 0);
  Outcome run = zorv({"x", archive(file("a", "1") + file("b", "2") + end())});
  EXPECT_EQ(run.out, banner + "a" + file_start + description_message);
  EXPECT_TRUE(same_tree({{"descript.ion", "D"}}, snapshot(work)));
}

// The file size limit refuses part of a write, as a full disk does: the file
// keeps what could be written and the walk stops with the message.
TEST_F(Sandbox, ShortWriteIsTold) {
  RunOptions limited;
  limited.file_size_limit = 1000;
  Outcome run = zorv({"x", archive(file("small", "s") + file("big", pattern(300000)) +
                                   file("never", "n") + end())},
                     limited);
  EXPECT_EQ(run.out, banner + "small: Extraction du fichier ...  Ok.\nbig" + file_start + write_message);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(same_tree({{"00000000.FIC", F("s")},
                         {"00000001.FIC", F(pattern(1000))},
                         {"descript.ion", F("00000000.FIC small\r\n00000001.FIC big\r\n")}},
                        snapshot(work)));
}

TEST(ShortName, EightDigitsAndNoMore) {
  char name[14];
  ASSERT_EQ(make_short_name(name, 0, "FIC"), 1);
  EXPECT_STREQ(name, "00000000.FIC");
  ASSERT_EQ(make_short_name(name, 32768, "DIR"), 1);
  EXPECT_STREQ(name, "00032768.DIR");
  ASSERT_EQ(make_short_name(name, 99999999, "FIC"), 1);
  EXPECT_STREQ(name, "99999999.FIC");
  EXPECT_EQ(make_short_name(name, 100000000, "FIC"), 0);
  EXPECT_EQ(make_short_name(name, 0xFFFFFFFFu, "DIR"), 0);
}

// In process: system calls that fail on purpose.
using Faults = InProcess;

// Whether an open is the walk's way into a directory of the current one
// (".": the top, where it starts).
bool entering(const char *path, int flags) {
  return (flags & O_DIRECTORY) != 0 && std::string(path) != ".";
}

int refuse_entering(int at, const char *path, int flags, mode_t mode) {
  if (entering(path, flags))
    return -1;
  return ::openat(at, path, flags, mode);
}

TEST_F(Faults, DirectoryThatCannotBeEnteredStaysCreated) {
  std::string tar = archive(file("a", "1") + directory("d/") + file("d/x", "x") + end());
  calls.open = refuse_entering;
  std::string ended_in;
  std::string out = zorv_here({"x", tar}, &ended_in);
  EXPECT_EQ(out, banner + "a: Extraction du fichier ...  Ok.\nd\\" + dir_start + directory_error);
  EXPECT_EQ(ended_in, "");
  EXPECT_TRUE(same_tree({{"00000000.FIC", F("1")},
                         {"00000000.DIR", "D"},
                         {"descript.ion", F("00000000.FIC a\r\n00000000.DIR d\\\r\n")}},
                        snapshot(work)));
}

int directories_entered;
int refuse_second_level(int at, const char *path, int flags, mode_t mode) {
  if (entering(path, flags) && ++directories_entered == 2)
    return -1;
  return ::openat(at, path, flags, mode);
}

TEST_F(Faults, SuccessEndsWhereItStarted) {
  std::string tar = archive(directory("a/") + directory("a/b/") + file("a/b/x", "x") + end());
  std::string ended_in;
  zorv_here({"x", tar}, &ended_in);
  EXPECT_EQ(ended_in, "");
}

// The walk holds its directories by descriptor: the process never moves,
// whatever stops the walk.
TEST_F(Faults, FailureLeavesTheProcessWhereItStarted) {
  directories_entered = 0;
  calls.open = refuse_second_level;
  std::string ended_in;
  std::string out =
      zorv_here({"x", archive(directory("a/") + directory("a/b/") + end())}, &ended_in);
  EXPECT_EQ(out, banner + "a\\" + dir_start + " Ok.\na\\b\\" + dir_start + directory_error);
  EXPECT_EQ(ended_in, "");
}

int descriptions_allowed;
int refuse_late_descriptions(int at, const char *path, int flags, mode_t mode) {
  if (std::string(path) == "descript.ion" && (flags & O_ACCMODE) != O_RDONLY &&
      descriptions_allowed-- <= 0)
    return -1;
  return ::openat(at, path, flags, mode);
}

TEST_F(Faults, UnopenableDescriptionFileInsideADirectory) {
  descriptions_allowed = 1;
  calls.open = refuse_late_descriptions;
  std::string ended_in;
  std::string out =
      zorv_here({"x", archive(directory("d/") + file("d/f", "f") + end())}, &ended_in);
  EXPECT_EQ(out, banner + "d\\" + dir_start + " Ok.\nd\\f" + file_start + description_message);
  EXPECT_EQ(ended_in, "");
  EXPECT_TRUE(same_tree({{"00000000.DIR", "D"}, {"descript.ion", F("00000000.DIR d\\\r\n")}},
                        snapshot(work)));
}

// A disk that fills up: files take so many bytes in all, then a write is cut
// short and the next one refused, as write(2) does at a file size limit.
long disk_room;
ssize_t filling_write(int fd, const void *buffer, size_t count) {
  if (fd == 1)
    return ::write(fd, buffer, count);
  if (disk_room <= 0) {
    errno = ENOSPC;
    return -1;
  }
  size_t n = count < static_cast<size_t>(disk_room) ? count : static_cast<size_t>(disk_room);
  disk_room -= static_cast<long>(n);
  return ::write(fd, buffer, n);
}

TEST_F(Faults, FullDiskInsideADirectoryStopsThere) {
  std::string tar = archive(directory("d/") + file("d/big", pattern(200000)) + file("d/next", "n") +
                            file("top", "t") + end());
  // Two description lines of 17 and 18 bytes, then 5000 bytes of the file.
  disk_room = 17 + 18 + 5000;
  auto real_write = calls.write;
  calls.write = filling_write;
  std::string ended_in;
  std::string out = zorv_here({"x", tar}, &ended_in);
  calls.write = real_write;
  EXPECT_EQ(out, banner + "d\\" + dir_start + " Ok.\nd\\big" + file_start + write_message);
  EXPECT_EQ(ended_in, "");
  EXPECT_TRUE(same_tree({{"00000000.DIR", "D"},
                         {"00000000.DIR/00000000.FIC", F(pattern(5000))},
                         {"00000000.DIR/descript.ion", F("00000000.FIC big\r\n")},
                         {"descript.ion", F("00000000.DIR d\\\r\n")}},
                        snapshot(work)));
}

int directories_made;
int refuse_second_mkdir(int at, const char *path, mode_t mode) {
  if (++directories_made == 2) {
    errno = ENOSPC;
    return -1;
  }
  return ::mkdirat(at, path, mode);
}

TEST_F(Faults, DirectoryRefusedInsideADirectory) {
  directories_made = 0;
  calls.mkdir = refuse_second_mkdir;
  std::string ended_in;
  std::string out = zorv_here(
      {"x", archive(directory("a/") + directory("a/b/") + file("c", "c") + end())}, &ended_in);
  EXPECT_EQ(out, banner + "a\\" + dir_start + " Ok.\na\\b\\" + dir_start + directory_error);
  EXPECT_EQ(ended_in, "");
  // The line written for b, which could not be made, is taken back.
  EXPECT_TRUE(same_tree({{"00000000.DIR", "D"},
                         {"00000000.DIR/descript.ion", F("")},
                         {"descript.ion", F("00000000.DIR a\\\r\n")}},
                        snapshot(work)));
}

off_t refuse_lseek(int, off_t, int) { return static_cast<off_t>(-1); }

// Reads that return 1300 bytes at most, as a slow device may: the zero fill of
// a 700-byte file then lies beyond what is buffered, and needs a seek.
ssize_t short_reads(int fd, void *buffer, size_t count) {
  return ::read(fd, buffer, count < 1300 ? count : 1300);
}

TEST_F(Faults, FailedMoveOverZeroFillIsReported) {
  std::string tar = archive(file("a", pattern(700)) + file("b", "b") + end());
  calls.read = short_reads;
  calls.lseek = refuse_lseek;
  std::string out = zorv_here({"x", tar});
  EXPECT_EQ(out, banner + "a" + file_start + seek_error);
  EXPECT_TRUE(
      same_tree({{"00000000.FIC", F(pattern(700))}, {"descript.ion", F("00000000.FIC a\r\n")}},
                snapshot(work)));
}

TEST_F(Faults, FailedMoveOverUnsupportedDataIsReported) {
  std::string tar = archive(entry("v", 'Z', pattern(300000)) + end());
  calls.lseek = refuse_lseek;
  std::string out = zorv_here({"x", tar});
  EXPECT_EQ(out, banner + "v: *** Type de fichier non support\x82 !\n" + seek_error);
}

TEST_F(Faults, FailedMoveInTheListingIsReported) {
  std::string tar = archive(file("a", pattern(300000)) + file("b", "2") + end());
  calls.lseek = refuse_lseek;
  EXPECT_EQ(zorv_here({"d", tar}), banner + "a\n" + seek_error);
}

// A directory or a link never moves the archive, whatever its size field says.
TEST_F(Faults, SizedDirectoryAndLinkNeverSeek) {
  std::string tar =
      archive(header("d/", '5', octal_size(1 << 20)) +
              header("d/l", '2', octal_size(1 << 20), "x") + file("d/f", "f") + end());
  calls.lseek = refuse_lseek;
  EXPECT_EQ(zorv_here({"x", tar}),
            banner + "d\\" + dir_ok + "d\\l" + unsupported + "d\\f" + file_ok);
}

// A regular file is positioned by seeks alone: a move never reads what it passes.
int reads_made;
ssize_t counting_read(int fd, void *buffer, size_t count) {
  reads_made++;
  return ::read(fd, buffer, count);
}

TEST_F(Faults, MovesInARegularFileAreSeeks) {
  std::string tar = archive(file("a", pattern(5000000)) + file("b", "2") + end());
  reads_made = 0;
  calls.read = counting_read;
  EXPECT_EQ(zorv_here({"d", tar}), banner + "a\nb\n");
  // The first record, the one after the data, and the end of the file.
  EXPECT_LE(reads_made, 3);
}

// Data beyond what the archive buffer holds goes from an archive file to the
// new file in reads and writes of 1 MiB: few calls for a big file.
int wide_writes;
ssize_t counting_write(int fd, const void *buffer, size_t count) {
  ssize_t n = ::write(fd, buffer, count);
  if (n >= (1 << 20))
    wide_writes++;
  return n;
}

TEST_F(Faults, BigFilesMoveInWideReadsAndWrites) {
  wide_writes = 0;
  calls.write = counting_write;
  std::string tar = archive(file("big", pattern(5000000)) + file("after", "a") + end());
  EXPECT_EQ(zorv_here({"x", tar}), banner + "big" + file_ok + "after" + file_ok);
  EXPECT_EQ(read_file(path("out/00000000.FIC")), pattern(5000000));
  EXPECT_EQ(read_file(path("out/00000001.FIC")), "a");
  EXPECT_GE(wide_writes, 4);
}

// A write refused partway, before or inside the part the kernel copies, from
// a file and from a pipe: the file keeps exactly what fit, the walk stops
// with the message.
TEST_F(Sandbox, ShortWriteOfABigFileKeepsWhatFit) {
  std::string bytes = file("big", pattern(300000)) + file("never", "n") + end();
  for (long limit : {1000L, 200000L}) {
    for (Feed feed : {Feed::path, Feed::whole}) {
      SCOPED_TRACE(std::to_string(limit) + (feed == Feed::path ? " from a file" : " from a pipe"));
      shell("rm -rf out && mkdir out", root);
      RunOptions options;
      options.file_size_limit = limit;
      options.feed = feed;
      options.stdin_path = archive(bytes);
      options.stdin_bytes = bytes;
      Outcome run = zorv({"x", "/dev/stdin"}, options);
      EXPECT_EQ(run.out, banner + "big" + file_start + write_message);
      EXPECT_EQ(read_file(path("out/00000000.FIC")),
                pattern(300000).substr(0, static_cast<std::size_t>(limit)));
    }
  }
}

// The archive is only ever read: closing it writes nothing back into it,
// whatever its buffer holds.
std::string watched_archive;
int archive_fd = -1;
int archive_writes;
int watching_open(int at, const char *path, int flags, mode_t mode) {
  int fd = ::openat(at, path, flags, mode);
  if (watched_archive == path)
    archive_fd = fd;
  return fd;
}
ssize_t watching_write(int fd, const void *buffer, size_t count) {
  if (fd == archive_fd)
    archive_writes++;
  return ::write(fd, buffer, count);
}

TEST_F(Faults, ArchiveIsNeverWritten) {
  watched_archive = archive(file("a", "1") + file("big", pattern(300000)) + end());
  archive_writes = 0;
  calls.open = watching_open;
  calls.write = watching_write;
  for (const char *command : {"d", "x"}) {
    SCOPED_TRACE(command);
    zorv_here({command, watched_archive});
    EXPECT_EQ(archive_writes, 0);
  }
}

// An archive that ends inside the part of a big file that the kernel copies,
// read from a file and through a pipe: the file holds every byte that arrived.
TEST_F(Sandbox, CutBigFileKeepsEveryByteThatArrived) {
  std::string bytes = (file("big", pattern(1000000)) + end()).substr(0, 512 + 700001);
  for (Feed feed : {Feed::path, Feed::whole, Feed::uneven}) {
    SCOPED_TRACE(static_cast<int>(feed));
    shell("rm -rf out && mkdir out", root);
    RunOptions options;
    options.feed = feed;
    options.stdin_path = archive(bytes);
    options.stdin_bytes = bytes;
    EXPECT_EQ(zorv({"x", "/dev/stdin"}, options).out, banner + "big" + file_start + cut_message);
    EXPECT_EQ(read_file(path("out/00000000.FIC")), pattern(1000000).substr(0, 700001));
  }
}

// A file cut short by the end of the archive holds the bytes that arrived, and
// the disk keeps no room for the ones that did not.
TEST_F(Sandbox, CutFileKeepsNoRoomBeyondItsBytes) {
  std::string whole = file("big", pattern(8 << 20));
  Outcome run = zorv({"x", archive(whole.substr(0, 512 + 300000))});
  EXPECT_EQ(run.out, banner + "big" + file_start + cut_message);
  struct stat st;
  ASSERT_EQ(stat(path("out/00000000.FIC").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 300000);
  EXPECT_LE(st.st_blocks * 512, 300000 + 65536) << "blocks beyond the end were kept";
  EXPECT_EQ(read_file(path("out/00000000.FIC")), pattern(8 << 20).substr(0, 300000));
}

// The hidden mark: only FAT has the attribute byte, set to exactly 0x02.
std::vector<uint32_t> attributes_set;
int fs_is_fat(int, struct statfs *info) {
  *info = {};
  info->f_type = MSDOS_SUPER_MAGIC;
  return 0;
}
int record_attributes(int, uint32_t attributes) {
  attributes_set.push_back(attributes);
  return 0;
}
int refuse_attributes(int, uint32_t attributes) {
  attributes_set.push_back(attributes);
  errno = ENOTTY;
  return -1;
}

// Set once the walk is done with a directory's lines, not after each line:
// the top's two lines, then d's one.
TEST_F(Faults, HiddenMarkOnFatIsExactly0x02OnceADirectoryIsWritten) {
  attributes_set.clear();
  calls.fstatfs = fs_is_fat;
  calls.set_fat_attributes = record_attributes;
  zorv_here({"x", archive(file("a", "1") + directory("d/") + file("d/b", "2") + end())});
  EXPECT_EQ(attributes_set, (std::vector<uint32_t>{0x02, 0x02}));
}

TEST_F(Faults, NoHiddenMarkOffFat) {
  attributes_set.clear();
  calls.set_fat_attributes = record_attributes;
  zorv_here({"x", archive(file("a", "1") + end())});
  EXPECT_TRUE(attributes_set.empty());
}

TEST_F(Faults, RefusedHiddenMarkChangesNothing) {
  attributes_set.clear();
  calls.fstatfs = fs_is_fat;
  calls.set_fat_attributes = refuse_attributes;
  std::string out = zorv_here({"x", archive(file("a", "1") + file("b", "2") + end())});
  EXPECT_EQ(out, banner + "a: Extraction du fichier ...  Ok.\nb: Extraction du fichier ...  Ok.\n");
  EXPECT_EQ(attributes_set.size(), 1u);
}

} // namespace
} // namespace tartest

namespace tartest {
namespace {

// Each description file is opened once, whatever the order of the archive
// (the walk holds it with its directory), and every line is in it, whole,
// before the file or directory it names is made: a run killed at any moment
// leaves no name without its line.
int description_opens;
std::vector<std::string> unnamed; // made before their line was on the disk

bool described_on_disk(int at, const std::string &short_name) {
  std::string lines;
  int fd = ::openat(at, "descript.ion", O_RDONLY);
  char buffer[4096];
  for (ssize_t got; fd >= 0 && (got = ::read(fd, buffer, sizeof buffer)) > 0;)
    lines.append(buffer, static_cast<std::size_t>(got));
  if (fd >= 0)
    ::close(fd);
  std::string line = short_name + " ";
  for (std::size_t from = 0; (from = lines.find(line, from)) != std::string::npos; from++)
    if ((from == 0 || lines[from - 1] == '\n') && lines.find("\r\n", from) != std::string::npos)
      return true;
  return false;
}

int watching_creation(int at, const char *path, int flags, mode_t mode) {
  std::string name = path;
  if (name == "descript.ion" && (flags & O_ACCMODE) != O_RDONLY)
    description_opens++;
  if ((flags & O_EXCL) && !described_on_disk(at, name))
    unnamed.push_back(name);
  return ::openat(at, path, flags, mode);
}

int watching_mkdir(int at, const char *path, mode_t mode) {
  if (!described_on_disk(at, path))
    unnamed.push_back(path);
  return ::mkdirat(at, path, mode);
}

struct LineFirstCase {
  const char *label;
  std::string archive;
  int description_files; // one per directory that holds entries
  std::string top_lines, d_lines;
};

void PrintTo(const LineFirstCase &c, std::ostream *out) { *out << c.label; }

const LineFirstCase line_first_cases[] = {
    {"tidy",
     file("a", "1") + file("b", "2") + directory("d/") + file("d/x", "x") + file("d/y", "y") +
         directory("d/e/") + file("d/e/z", "z") + end(),
     3, "00000000.FIC a\r\n00000001.FIC b\r\n00000000.DIR d\\\r\n",
     "00000000.FIC x\r\n00000001.FIC y\r\n00000000.DIR e\\\r\n"},
    // npm's order: by base name, so every entry in another directory than the
    // one before, and each directory visited again and again.
    {"npm",
     file("d/e/1", "1") + file("d/1", "2") + file("f/1", "3") + file("1", "4") + file("d/e/2", "5") +
         file("d/2", "6") + file("f/2", "7") + file("2", "8") + end(),
     4, "00000000.DIR d\\\r\n00000001.DIR f\\\r\n00000000.FIC 1\r\n00000001.FIC 2\r\n",
     "00000000.DIR e\\\r\n00000000.FIC 1\r\n00000001.FIC 2\r\n"},
};

class LineFirst : public InProcess, public ::testing::WithParamInterface<LineFirstCase> {};

TEST_P(LineFirst, EachDescriptionFileOpenedOnceAndEveryLineFirst) {
  const LineFirstCase &c = GetParam();
  description_opens = 0;
  unnamed.clear();
  calls.open = watching_creation;
  calls.mkdir = watching_mkdir;
  zorv_here({"x", archive(c.archive)});
  EXPECT_TRUE(unnamed.empty()) << unnamed.front();
  EXPECT_EQ(description_opens, c.description_files);
  EXPECT_EQ(read_file(work + "/descript.ion"), c.top_lines);
  EXPECT_EQ(read_file(work + "/00000000.DIR/descript.ion"), c.d_lines);
}

INSTANTIATE_TEST_SUITE_P(Orders, LineFirst, ::testing::ValuesIn(line_first_cases),
                         [](const ::testing::TestParamInfo<LineFirstCase> &info) {
                           return std::string(info.param.label);
                         });

} // namespace
} // namespace tartest
