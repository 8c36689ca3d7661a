// A second archive extracted where a first one was: its numbers start after
// the highest NNNNNNNN.FIC and NNNNNNNN.DIR of the start directory, files and
// directories apart, whatever their case or kind, and after the short names
// its descript.ion describes; no line of descript.ion ever names what the run
// did not make.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "in_process.h"
#include "tar_writer.h"
#include "zip_writer.h"

namespace tartest {
namespace {

ZipEntry zip_file(const std::string &name, const std::string &data) {
  ZipEntry e;
  e.name = name;
  e.data = data;
  return e;
}

// Two archives into one folder, a tar then a zip, with directories first and
// last: the second lands beside the first, its "docs\" a directory of its own.
TEST_F(Sandbox, SecondArchiveLandsBesideTheFirst) {
  const struct {
    const char *label;
    std::string first, second;
    std::string second_console;
    std::map<std::string, std::string> tree;
  } cases[] = {
      {"directories first",
       directory("docs/") + file("docs/a", "a") + file("top.txt", "t") + end(),
       zip_of({zip_file("docs/", ""), zip_file("docs/b", "b"), zip_file("readme", "r")}),
       "docs\\" + dir_ok + "docs\\b" + file_ok + "readme" + file_ok,
       {{"00000000.DIR", "D"},
        {"00000000.DIR/00000000.FIC", F("a")},
        {"00000000.DIR/descript.ion", F("00000000.FIC a\r\n")},
        {"00000000.FIC", F("t")},
        {"00000001.DIR", "D"},
        {"00000001.DIR/00000000.FIC", F("b")},
        {"00000001.DIR/descript.ion", F("00000000.FIC b\r\n")},
        {"00000001.FIC", F("r")},
        {"descript.ion", F("00000000.DIR docs\\\r\n00000000.FIC top.txt\r\n"
                           "00000001.DIR docs\\\r\n00000001.FIC readme\r\n")}}},
      {"files first, no directory entries",
       file("one", "1") + file("two", "2") + file("sub/three", "3") + end(),
       zip_of({zip_file("four", "4"), zip_file("sub/five", "5")}),
       "four" + file_ok + "sub\\five" + file_ok,
       {{"00000000.FIC", F("1")},
        {"00000001.FIC", F("2")},
        {"00000000.DIR", "D"},
        {"00000000.DIR/00000000.FIC", F("3")},
        {"00000000.DIR/descript.ion", F("00000000.FIC three\r\n")},
        {"00000002.FIC", F("4")},
        {"00000001.DIR", "D"},
        {"00000001.DIR/00000000.FIC", F("5")},
        {"00000001.DIR/descript.ion", F("00000000.FIC five\r\n")},
        {"descript.ion", F("00000000.FIC one\r\n00000001.FIC two\r\n00000000.DIR sub\\\r\n"
                           "00000002.FIC four\r\n00000001.DIR sub\\\r\n")}}},
  };
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    std::string dir = path("beside-" + std::to_string(n++));
    shell("mkdir '" + dir + "'", root);
    Outcome first = run_zorv({"x", archive(c.first, "first.tar")}, dir);
    ASSERT_EQ(first.status, 0) << first.out;
    Outcome second = run_zorv({"x", archive(c.second, "second.zip")}, dir);
    EXPECT_EQ(second.out, banner + c.second_console);
    EXPECT_EQ(second.status, 0);
    EXPECT_TRUE(same_tree(c.tree, snapshot(dir)));
  }
}

// Numbered names planted beforehand, of every kind and case, with gaps, and
// names that only descript.ion still describes: the numbers go on after the
// highest of each kind; lower ones are not reused.
TEST_F(Sandbox, NumbersGoOnAfterEveryNameTaken) {
  shell("mkdir out/00000007.fic && printf x > out/00000003.FIC && ln -s nowhere out/00000002.DIR && "
        "printf y > out/12345678.TXT && printf z > out/0000001.FIC",
        root);
  write_file(path("out/descript.ion"), "00000009.FIC a file gone since\r\n"
                                       "\"00000004.dir\" quoted, as 4DOS writes names with spaces\r\n"
                                       "00000099.TXT not a numbered name\r\n"
                                       "not a name at all\n"
                                       "00000005.DIR");
  Outcome run = zorv({"x", archive(file("f", "f") + directory("d/") + file("g", "g") + end())});
  EXPECT_EQ(run.out, banner + "f" + file_ok + "d\\" + dir_ok + "g" + file_ok);
  std::map<std::string, std::string> tree = snapshot(work);
  EXPECT_EQ(tree["00000010.FIC"], F("f"));
  EXPECT_EQ(tree["00000011.FIC"], F("g"));
  EXPECT_EQ(tree["00000006.DIR"], "D");
  EXPECT_EQ(tree["descript.ion"],
            F("00000009.FIC a file gone since\r\n"
              "\"00000004.dir\" quoted, as 4DOS writes names with spaces\r\n"
              "00000099.TXT not a numbered name\r\n"
              "not a name at all\n"
              "00000005.DIR"
              "00000010.FIC f\r\n00000006.DIR d\\\r\n00000011.FIC g\r\n"));
}

// The counters' end counts from there: a 99999999.FIC taken leaves no number
// for a file, and nothing is described for it.
TEST_F(Sandbox, NoNumberLeftAfterTheLast) {
  write_file(path("out/99999999.FIC"), "last");
  Outcome run = zorv({"x", archive(directory("d/") + file("f", "f") + end())});
  EXPECT_EQ(run.out, banner + "d\\" + dir_ok + "f" + file_start +
                         "ZORV erreur : impossible d'ouvrir le fichier de sortie !\n");
  EXPECT_EQ(read_file(path("out/descript.ion")), "00000000.DIR d\\\r\n");
}

// A name made by another program between the read of the directory and the
// creation (the test makes it at the exact call): the stop, as before, and
// the description line taken back.
std::function<void()> before_create;
int creations_to_wait; // the n-th creation is the raced one
int create_then_act(int at, const char *path, int flags, mode_t mode) {
  if ((flags & O_EXCL) != 0 && --creations_to_wait == 0)
    before_create();
  return ::openat(at, path, flags, mode);
}
int mkdir_then_act(int at, const char *path, mode_t mode) {
  if (--creations_to_wait == 0)
    before_create();
  return ::mkdirat(at, path, mode);
}

using Raced = InProcess;

TEST_F(Raced, NameMadeMeanwhileIsNeitherUsedNorDescribed) {
  const struct {
    const char *label;
    std::string archive;
    const char *taken;
    bool directory;
    std::string console;
  } cases[] = {
      {"a file", file("kept", "k") + file("raced", "r") + end(), "00000001.FIC", false,
       "kept" + file_ok + "raced" + file_start +
           "ZORV erreur : impossible d'ouvrir le fichier de sortie !\n"},
      {"a directory", file("kept", "k") + directory("d/") + end(), "00000000.DIR", true,
       "kept" + file_ok + "d\\" + dir_start + "ZORV erreur : Erreur de repertoire !\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    shell("rm -rf out/* out/.[!.]* 2>/dev/null; true", root);
    std::string taken = path("out/") + c.taken;
    before_create = [&]() { write_file(taken, "theirs"); };
    // The second file, or the first directory.
    creations_to_wait = c.directory ? 1 : 2;
    if (c.directory)
      calls.mkdir = mkdir_then_act;
    else
      calls.open = create_then_act;
    std::string out = zorv_here({"x", archive(c.archive, "raced.tar")});
    calls = sys::real_posix_calls;
    EXPECT_EQ(out, banner + c.console);
    EXPECT_EQ(read_file(taken), "theirs");
    EXPECT_EQ(read_file(path("out/descript.ion")), "00000000.FIC kept\r\n");
  }
}

} // namespace
} // namespace tartest
