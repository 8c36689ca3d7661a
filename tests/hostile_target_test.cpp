// A target that fights back: links, pipes and directories planted where the
// walk writes, directories swapped while it runs, full disks, no inode left,
// a directory another user cannot write. Nothing outside the directory where
// `x` starts is touched, every stop ends its console line with why, and every
// line that says "Ok." has its name in descript.ion. CI runs as root, so the
// failures are made for real: a tmpfs mounted by the test, a second user.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "in_process.h"
#include "tar_writer.h"
#include "zip_writer.h"

namespace tartest {
namespace {

using Tree = std::map<std::string, std::string>;

const std::string directory_error = "ZORV erreur : Erreur de repertoire !\n";
const std::string output_error = "ZORV erreur : impossible d'ouvrir le fichier de sortie !\n";
const std::string damaged_message = "ZORV erreur : archive compress\x82"
                                    "e endommag\x82"
                                    "e !\n";

// What a folder beside the target is, down to the nanosecond: its paths, kinds,
// sizes, link counts and times, and the bytes of its files. A write, a new
// file or a touch anywhere in it shows.
std::string state_of(const std::string &dir) {
  std::string listing =
      output_of("cd '" + dir + "' && find . -printf '%p %y %s %n %T@ %C@\\n' | sort");
  for (const auto &item : snapshot(dir))
    listing += item.first + ": " + item.second + "\n";
  return listing;
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start + 1));
  if (start < text.size())
    lines.push_back(text.substr(start));
  return lines;
}

// For an archive of files at the top level only: every line that says "Ok."
// names a file that is there, whole, and has its description line, in order;
// the one line that does not is the last and ends with `stop`; its file's
// name is not taken. `files` are the archive's names and contents.
void expect_every_ok_described(const std::string &console, const std::string &dir,
                               const std::vector<std::pair<std::string, std::string>> &files,
                               const std::string &stop) {
  std::vector<std::string> lines = lines_of(console.substr(banner.size()));
  ASSERT_FALSE(lines.empty());
  std::string descriptions;
  std::size_t ok = 0;
  for (; ok < lines.size() && ok < files.size(); ok++) {
    if (lines[ok] != files[ok].first + file_ok)
      break;
    char short_name[16];
    std::snprintf(short_name, sizeof short_name, "%08zu.FIC", ok);
    EXPECT_EQ(read_file(dir + "/" + short_name), files[ok].second) << short_name;
    descriptions += std::string(short_name) + " " + files[ok].first + "\r\n";
  }
  ASSERT_EQ(ok + 1, lines.size()) << "one line stops the walk, and it is the last";
  EXPECT_EQ(lines[ok], files[ok].first + file_start + stop);
  std::string description_file = read_file(dir + "/descript.ion");
  EXPECT_EQ(description_file.compare(0, descriptions.size(), descriptions), 0)
      << "every Ok. has its whole line";
  char next[16];
  std::snprintf(next, sizeof next, "%08zu.FIC", ok + 1);
  EXPECT_NE(access((dir + "/" + next).c_str(), F_OK), 0) << "nothing made after the stop";
}

// What is planted in the target before the run, beside a folder `else` that
// holds a file of someone else's; the run extracts one file.
struct Planted {
  const char *label;
  std::function<void(const std::string &root)> plant;
  std::string stop; // what ends the file's line
  Tree target;      // the target after the run
};

const std::vector<Planted> planted_cases = {
    {"symbolic_link_to_a_file",
     [](const std::string &root) {
       ASSERT_EQ(symlink((root + "/else/victim").c_str(), (root + "/out/descript.ion").c_str()), 0);
     },
     description_message,
     {{"descript.ion", "L -> "}}},
    {"dangling_symbolic_link",
     [](const std::string &root) {
       ASSERT_EQ(symlink((root + "/else/new").c_str(), (root + "/out/descript.ion").c_str()), 0);
     },
     description_message,
     {{"descript.ion", "L -> "}}},
    {"hard_link",
     [](const std::string &root) {
       ASSERT_EQ(link((root + "/else/victim").c_str(), (root + "/out/descript.ion").c_str()), 0);
     },
     description_message,
     {{"descript.ion", F("mine\n")}}},
    // Opened for writing without a reader, a FIFO would wait for ever.
    {"fifo",
     [](const std::string &root) {
       ASSERT_EQ(mkfifo((root + "/out/descript.ion").c_str(), 0666), 0);
     },
     description_message,
     {{"descript.ion", "P"}}},
    {"fifo_with_a_reader",
     [](const std::string &root) {
       ASSERT_EQ(mkfifo((root + "/out/descript.ion").c_str(), 0666), 0);
       // Held open for reading (and writing, so that the open does not wait)
       // for the rest of the test process.
       ASSERT_GE(open((root + "/out/descript.ion").c_str(), O_RDWR), 0);
     },
     description_message,
     {{"descript.ion", "P"}}},
    {"symbolic_link_to_a_directory",
     [](const std::string &root) {
       ASSERT_EQ(symlink((root + "/else").c_str(), (root + "/out/descript.ion").c_str()), 0);
     },
     description_message,
     {{"descript.ion", "L -> "}}},
};

void PrintTo(const Planted &c, std::ostream *out) { *out << c.label; }

class PlantedTarget : public Sandbox, public ::testing::WithParamInterface<Planted> {};

TEST_P(PlantedTarget, NothingOutsideIsWrittenAndTheLineSaysWhy) {
  const Planted &c = GetParam();
  shell("mkdir else && printf 'mine\\n' > else/victim", root);
  c.plant(root);
  std::string before = state_of(path("else"));
  Outcome run = zorv({"x", archive(file("f.txt", "hi") + file("g.txt", "ho") + end())});
  EXPECT_EQ(run.out, banner + "f.txt" + file_start + c.stop);
  EXPECT_EQ(state_of(path("else")), before);
  Tree got = snapshot(work);
  // A link shows its target, which holds the sandbox's random name.
  for (auto &item : got)
    if (item.second.compare(0, 5, "L -> ") == 0)
      item.second = "L -> ";
  EXPECT_TRUE(same_tree(c.target, got));
}

INSTANTIATE_TEST_SUITE_P(Hostile, PlantedTarget, ::testing::ValuesIn(planted_cases),
                         [](const ::testing::TestParamInfo<Planted> &info) {
                           return std::string(info.param.label);
                         });

// A link named as the numbered directory the walk is about to make: it is
// never made, never entered.
TEST_F(Sandbox, LinkWhereADirectoryIsMadeIsNeverEntered) {
  shell("mkdir else && printf 'mine\\n' > else/victim", root);
  ASSERT_EQ(symlink((root + "/else").c_str(), path("out/00000000.DIR").c_str()), 0);
  std::string before = state_of(path("else"));
  Outcome run = zorv({"x", archive(file("d/f", "f") + end())});
  // Its number is passed over.
  EXPECT_EQ(run.out, banner + "d\\f" + file_ok);
  EXPECT_EQ(state_of(path("else")), before);
  EXPECT_EQ(read_file(path("out/00000001.DIR/00000000.FIC")), "f");
}

// In process, where a system call can change the target at an exact moment
// of the walk: the n-th open of a description file, or the n-th file made,
// does something first.
std::function<void()> on_description;
int descriptions_to_wait;
int open_then_act(int at, const char *path, int flags, mode_t mode) {
  if (std::string(path) == "descript.ion" && (flags & O_ACCMODE) != O_RDONLY &&
      --descriptions_to_wait == 0)
    on_description();
  return ::openat(at, path, flags, mode);
}

std::function<void()> on_file;
int files_to_wait;
int make_file_then_act(int at, const char *path, int flags, mode_t mode) {
  if ((flags & O_EXCL) != 0 && --files_to_wait == 0)
    on_file();
  return ::openat(at, path, flags, mode);
}

using Swapped = InProcess;

// bsdtar's order: the walk goes back into a directory for a later entry.
// Swapped for a link meanwhile, it is not entered.
TEST_F(Swapped, DirectoryReplacedByALinkIsNotEnteredAgain) {
  shell("mkdir else && printf 'mine\\n' > else/victim", root);
  std::string tar = archive(directory("d/") + file("d/a", "a") + file("top", "t") +
                            file("d/b", "b") + file("d/c", "c") + end());
  std::string before = state_of(path("else"));
  // As "top" is made at the top, 00000000.DIR becomes a link.
  files_to_wait = 2;
  on_file = [this]() {
    ASSERT_EQ(rename(path("out/00000000.DIR").c_str(), path("aside").c_str()), 0);
    ASSERT_EQ(symlink(path("else").c_str(), path("out/00000000.DIR").c_str()), 0);
  };
  calls.open = make_file_then_act;
  std::string out = zorv_here({"x", tar});
  EXPECT_EQ(out, banner + "d\\" + dir_ok + "d\\a" + file_ok + "top" + file_ok + "d\\b" +
                     file_start + directory_error);
  EXPECT_EQ(state_of(path("else")), before);
  EXPECT_TRUE(same_tree({{"00000000.FIC", F("a")}, {"descript.ion", F("00000000.FIC a\r\n")}},
                        snapshot(path("aside"))));
}

// The directory the walk is in moves elsewhere: the walk goes back to the
// top, which it holds, without climbing through the moved one's new
// parent, and never uses the moved one again.
TEST_F(Swapped, DirectoryMovedAwayIsNotUsedAgain) {
  shell("mkdir else", root);
  std::string tar =
      archive(directory("d/") + file("d/a", "a") + file("top", "t") + file("d/b", "b") + end());
  // While "d/a" is described inside 00000000.DIR, that directory moves into
  // `else`.
  descriptions_to_wait = 2;
  on_description = [this]() {
    ASSERT_EQ(rename(path("out/00000000.DIR").c_str(), path("else/moved").c_str()), 0);
  };
  calls.open = open_then_act;
  std::string ended_in;
  std::string out = zorv_here({"x", tar}, &ended_in);
  EXPECT_EQ(out, banner + "d\\" + dir_ok + "d\\a" + file_ok + "top" + file_ok + "d\\b" +
                     file_start + directory_error);
  // What was written went into the directory where the walk stood; nothing
  // came into `else` itself, and "d\b" was made nowhere.
  EXPECT_TRUE(same_tree({{"moved", "D"},
                         {"moved/00000000.FIC", F("a")},
                         {"moved/descript.ion", F("00000000.FIC a\r\n")}},
                        snapshot(path("else"))));
  EXPECT_TRUE(same_tree({{"00000000.FIC", F("t")},
                         {"descript.ion", F("00000000.DIR d\\\r\n00000000.FIC top\r\n")}},
                        snapshot(work)));
}

// npm's order: the walk comes back to a/b after c/1, straight from c, which
// it holds. What happened to a/b or to a between the two visits: the walk
// stops at a/b/2 where the way from the top no longer leads to the directory
// it made there, writes nothing through a link, and nothing into a
// directory moved away or into the one put in its place.
struct Revisit {
  const char *label;
  std::function<void(const std::string &out, const std::string &root)> act;
  std::string console; // after "c\1 Ok."
  std::string away;    // a file that the walk must not have made, in root
};

void PrintTo(const Revisit &c, std::ostream *out) { *out << c.label; }

const std::string a_dir = "/00000000.DIR";
const std::string b_dir = "/00000000.DIR/00000000.DIR";

const std::vector<Revisit> revisits = {
    {"directory_swapped_for_a_link",
     [](const std::string &out, const std::string &root) {
       ASSERT_EQ(rename((out + b_dir).c_str(), (root + "/away").c_str()), 0);
       ASSERT_EQ(symlink((root + "/else").c_str(), (out + b_dir).c_str()), 0);
     },
     "a\\b\\2" + file_start + "ZORV erreur : Erreur de repertoire !\n", "away/00000001.FIC"},
    {"directory_swapped_for_another",
     [](const std::string &out, const std::string &root) {
       ASSERT_EQ(rename((out + b_dir).c_str(), (root + "/away").c_str()), 0);
       ASSERT_EQ(mkdir((out + b_dir).c_str(), 0755), 0);
     },
     "a\\b\\2" + file_start + "ZORV erreur : Erreur de repertoire !\n",
     "out" + b_dir + "/00000001.FIC"},
    {"parent_moved_away",
     [](const std::string &out, const std::string &root) {
       ASSERT_EQ(rename((out + a_dir).c_str(), (root + "/away").c_str()), 0);
     },
     "a\\b\\2" + file_start + "ZORV erreur : Erreur de repertoire !\n",
     "away/00000000.DIR/00000001.FIC"},
    {"parent_moved_away_behind_a_link",
     [](const std::string &out, const std::string &root) {
       ASSERT_EQ(rename((out + a_dir).c_str(), (root + "/away").c_str()), 0);
       ASSERT_EQ(symlink((root + "/away").c_str(), (out + a_dir).c_str()), 0);
     },
     "a\\b\\2" + file_start + "ZORV erreur : Erreur de repertoire !\n",
     "away/00000000.DIR/00000001.FIC"},
    {"parent_swapped_for_a_copy",
     [](const std::string &out, const std::string &root) {
       ASSERT_EQ(rename((out + a_dir).c_str(), (root + "/away").c_str()), 0);
       ASSERT_EQ(mkdir((out + a_dir).c_str(), 0755), 0);
       ASSERT_EQ(mkdir((out + b_dir).c_str(), 0755), 0);
     },
     "a\\b\\2" + file_start + "ZORV erreur : Erreur de repertoire !\n",
     "out" + b_dir + "/00000001.FIC"},
    // The walk holds the description file it opened: its lines go on into
    // that file, wherever its name went, and never through the link.
    {"description_file_swapped_for_a_link",
     [](const std::string &out, const std::string &root) {
       ASSERT_EQ(rename((out + b_dir + "/descript.ion").c_str(), (out + b_dir + "/kept").c_str()),
                 0);
       ASSERT_EQ(symlink((root + "/else/victim").c_str(), (out + b_dir + "/descript.ion").c_str()),
                 0);
     },
     "a\\b\\2" + file_ok + "c\\2" + file_ok, "away"},
};

class Revisited : public InProcess, public ::testing::WithParamInterface<Revisit> {};

TEST_P(Revisited, NothingIsWrittenWhereTheDirectoryWas) {
  const Revisit &c = GetParam();
  shell("mkdir else && printf 'mine\\n' > else/victim", root);
  std::string before = state_of(path("else"));
  std::string tar =
      archive(file("a/b/1", "1") + file("c/1", "2") + file("a/b/2", "3") + file("c/2", "4") + end());
  // As c/1 is made, between the two visits of a/b.
  files_to_wait = 2;
  on_file = [this, &c]() { c.act(work, root); };
  calls.open = make_file_then_act;
  std::string out = zorv_here({"x", tar});
  EXPECT_EQ(out, banner + "a\\b\\1" + file_ok + "c\\1" + file_ok + c.console);
  EXPECT_EQ(state_of(path("else")), before);
  EXPECT_NE(access(path(c.away).c_str(), F_OK), 0) << c.away;
}

INSTANTIATE_TEST_SUITE_P(Npm, Revisited, ::testing::ValuesIn(revisits),
                         [](const ::testing::TestParamInfo<Revisit> &info) {
                           return std::string(info.param.label);
                         });

// The description file's lines went on into the file the walk held.
TEST_F(Swapped, HeldDescriptionFileKeepsItsLines) {
  shell("mkdir else && printf 'mine\\n' > else/victim", root);
  std::string tar =
      archive(file("a/b/1", "1") + file("c/1", "2") + file("a/b/2", "3") + end());
  files_to_wait = 2;
  on_file = [this]() {
    ASSERT_EQ(rename(path("out" + b_dir + "/descript.ion").c_str(),
                     path("out" + b_dir + "/kept").c_str()),
              0);
    ASSERT_EQ(symlink(path("else/victim").c_str(), path("out" + b_dir + "/descript.ion").c_str()),
              0);
  };
  calls.open = make_file_then_act;
  zorv_here({"x", tar});
  EXPECT_EQ(read_file(path("out" + b_dir + "/kept")), "00000000.FIC 1\r\n00000001.FIC 2\r\n");
  EXPECT_EQ(read_file(path("else/victim")), "mine\n");
}

// Linux walks names of 4,095 bytes: 2,048 levels. No descriptor is held per
// level, so a run allowed a handful of open files still goes all the way down
// and back.
TEST_F(Sandbox, TwoThousandLevelsWithAFewDescriptors) {
  std::string deep;
  for (int i = 0; i < 2047; i++)
    deep += "a/";
  std::string tar = archive(long_name(deep + "f") + file("x", "deep") + file("top", "t") + end());
  RunOptions few;
  few.open_files_limit = 12;
  std::string shown = deep + "f";
  for (char &c : shown)
    if (c == '/')
      c = '\\';
  Outcome run = zorv({"x", tar}, few);
  EXPECT_EQ(run.out, banner + shown + file_ok + "top" + file_ok);
  // Deeper than a path the system takes whole: read a level at a time.
  int at = open(work.c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < 2047 && at >= 0; i++) {
    int next = openat(at, "00000000.DIR", O_RDONLY | O_DIRECTORY);
    close(at);
    at = next;
  }
  ASSERT_GE(at, 0);
  int fd = openat(at, "00000000.FIC", O_RDONLY);
  close(at);
  ASSERT_GE(fd, 0);
  char bytes[16];
  ssize_t got = read(fd, bytes, sizeof bytes);
  close(fd);
  EXPECT_EQ(std::string(bytes, got > 0 ? static_cast<std::size_t>(got) : 0), "deep");
  EXPECT_EQ(read_file(path("out/00000000.FIC")), "t");
}

// A tmpfs of its own for the test: a disk that fills, or runs out of inodes,
// for real. Mounting needs root, which CI has.
class SmallDisk : public Sandbox {
protected:
  void mount_disk(const std::string &options) {
    if (geteuid() != 0)
      GTEST_SKIP() << "mounting a tmpfs needs root";
    disk = path("disk");
    ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
    ASSERT_EQ(mount("tmpfs", disk.c_str(), "tmpfs", 0, options.c_str()), 0) << options;
    mounted = true;
  }
  void TearDown() override {
    if (mounted)
      umount2(disk.c_str(), MNT_DETACH);
    Sandbox::TearDown();
  }
  std::string disk;
  bool mounted = false;
};

std::vector<std::pair<std::string, std::string>> many_files(std::size_t count, std::size_t length,
                                                            const std::string &data = "") {
  std::vector<std::pair<std::string, std::string>> files;
  for (std::size_t i = 0; i < count; i++) {
    std::string name = std::to_string(i) + "-";
    files.push_back({name + std::string(length - name.size(), 'n'), data});
  }
  return files;
}

std::string tar_of(const std::vector<std::pair<std::string, std::string>> &files) {
  std::string bytes;
  for (const auto &f : files)
    bytes += file(f.first, f.second);
  return bytes + end();
}

// The disk fills inside descript.ion: the line that could not be written whole
// says so, its file is not made, and every earlier name is there.
TEST_F(SmallDisk, FullDiskInTheDescriptionFile) {
  mount_disk("size=1m");
  // One page left: what a small file takes, freed once the rest is full.
  shell("head -c 4096 /dev/zero > page && (dd if=/dev/zero of=fill bs=4k 2>/dev/null || true) && "
        "rm page",
        disk);
  auto files = many_files(100, 80);
  std::string tar = archive(tar_of(files));
  Outcome run = run_zorv({"x", tar}, disk);
  expect_every_ok_described(run.out, disk, files, description_message);
  EXPECT_EQ(run.status, 1);
  // The line that did not fit left nothing of itself: the file holds whole
  // lines, one per file made.
  std::vector<std::string> lines = lines_of(run.out.substr(banner.size()));
  std::string described;
  for (std::size_t i = 0; i + 1 < lines.size(); i++) {
    char short_name[16];
    std::snprintf(short_name, sizeof short_name, "%08zu.FIC", i);
    described += std::string(short_name) + " " + files[i].first + "\r\n";
  }
  EXPECT_EQ(read_file(disk + "/descript.ion"), described);
  // Space freed, a later run in the same directory starts a line of its own,
  // which 4DOS shows beside its directory.
  shell("rm fill", disk);
  Outcome again = run_zorv({"x", archive(directory("Chapitres/") + file("Chapitres/Un.txt", "1") +
                                            end(), "again.tar")},
                           disk);
  EXPECT_EQ(again.out, banner + "Chapitres\\" + dir_ok + "Chapitres\\Un.txt" + file_ok);
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(read_file(disk + "/descript.ion"), described + "00000000.DIR Chapitres\\\r\n");
}

// The disk fills inside a file: its line says so, the file keeps what fit, and
// nothing after it is made or described.
TEST_F(SmallDisk, FullDiskInAFile) {
  mount_disk("size=2m");
  std::vector<std::pair<std::string, std::string>> files = {{"small", "s"},
                                                            {"big", pattern(3 << 20)}};
  auto more = many_files(100, 80);
  files.insert(files.end(), more.begin(), more.end());
  Outcome run = run_zorv({"x", archive(tar_of(files))}, disk);
  EXPECT_EQ(run.out, banner + "small" + file_ok + "big" + file_start + write_message);
  std::string kept = read_file(disk + "/00000001.FIC");
  EXPECT_GT(kept.size(), 1000000u);
  EXPECT_EQ(kept, pattern(3 << 20).substr(0, kept.size()));
  EXPECT_EQ(read_file(disk + "/descript.ion"), "00000000.FIC small\r\n00000001.FIC big\r\n");
  EXPECT_NE(access((disk + "/00000002.FIC").c_str(), F_OK), 0);
}

// No inode left: the file, its description file or its directory cannot be
// created; the line says which.
TEST_F(SmallDisk, NoInodeLeft) {
  const struct {
    const char *label;
    std::string archive;
    std::string console; // after the banner
  } cases[] = {
      // The disk's root and descript.ion take two inodes, the files the rest;
      // with three, the first directory takes the last.
      {"a file", tar_of(many_files(10, 20, "x")), ""},
      {"a directory's description file", directory("d/") + file("d/f", "f") + end(),
       "d\\" + dir_ok + "d\\f" + file_start + description_message},
      {"a directory", directory("d/") + directory("e/") + end(),
       "d\\" + dir_ok + "e\\" + dir_start + directory_error},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    if (mounted)
      ASSERT_EQ(umount2(disk.c_str(), MNT_DETACH), 0);
    mounted = false;
    shell("rm -rf disk", root);
    mount_disk(std::string("size=50m,nr_inodes=") + (std::string(c.label) == "a file" ? "6" : "3"));
    Outcome run = run_zorv({"x", archive(c.archive)}, disk);
    if (c.console.empty())
      expect_every_ok_described(run.out, disk, many_files(10, 20, "x"), output_error);
    else
      EXPECT_EQ(run.out, banner + c.console);
  }
}

// Another user, who cannot write the directory: the first description line
// cannot be written, and nothing is made.
TEST_F(Sandbox, DirectoryThatTheUserCannotWrite) {
  if (geteuid() != 0)
    GTEST_SKIP() << "running as another user needs root";
  ASSERT_EQ(chmod(root.c_str(), 0755), 0);
  RunOptions other;
  other.program = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", ZORV_BINARY};
  Outcome run = zorv({"x", archive(directory("d/") + file("d/f", "f") + end())}, other);
  EXPECT_EQ(run.out, banner + "d\\" + dir_start + description_message);
  EXPECT_TRUE(snapshot(work).empty());
}

// A zip entry whose deflate data makes far more than its header says: no more
// than that size is written, and it is damaged there.
TEST_F(Sandbox, ZipEntryDecodingPastItsSizeIsCutThere) {
  ZipEntry bomb;
  bomb.name = "bomb.txt";
  bomb.data = std::string(8 << 20, 'z');
  bomb.method = 8;
  bomb.size_delta = 1000 - static_cast<int64_t>(bomb.data.size());
  ZipEntry after;
  after.name = "after.txt";
  after.data = "after";
  Outcome run = zorv({"x", archive(zip_of({bomb, after}), "a.zip")});
  EXPECT_EQ(run.out, banner + "bomb.txt" + file_start + damaged_message);
  EXPECT_EQ(read_file(path("out/00000000.FIC")), std::string(1000, 'z'));
}

// Decoders that need more memory than they get say so, not damage; a zstd
// window of 2 GiB, the most a frame asks, decodes.
TEST_F(Sandbox, DecoderMemory) {
  shell("mkdir tree && head -c 300000 /dev/urandom > tree/r && tar cf plain.tar tree && "
        "cat plain.tar | zstd -q --long=31 -c > long.zst && "
        "xz -c --lzma2=dict=64MiB < plain.tar > big-dictionary.xz",
        root);
  std::string whole = read_file(path("tree/r"));
  Outcome run = zorv({"x", path("long.zst")});
  EXPECT_EQ(run.out, banner + "tree\\" + dir_ok + "tree\\r" + file_ok);
  EXPECT_EQ(read_file(path("out/00000000.DIR/00000000.FIC")), whole);
#if defined(__SANITIZE_ADDRESS__)
  std::cout << "The memory limit is not tried under AddressSanitizer, which reserves more.\n";
#else
  RunOptions small;
  small.memory_limit = 40L << 20;
  shell("rm -rf out && mkdir out", root);
  EXPECT_EQ(zorv({"x", path("big-dictionary.xz")}, small).out, banner + memory_message);
  EXPECT_TRUE(snapshot(work).empty());
#endif
}

} // namespace
} // namespace tartest
