// The tree whatever the archive's order: directories after their contents,
// subtrees interleaved, no directory entries at all. Crafted archives state
// the console and the tree outright; archives made by the real archivers are
// judged against each archiver's own extraction, read back from the
// descript.ion files.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <type_traits>
#include <cstring>

#include "in_process.h"
#include "sandbox.h"
#include "tar_writer.h"
#include "walk_model.h"

namespace tartest {
namespace {

using Tree = std::map<std::string, std::string>;

const std::string D = "D";

struct OrderCase {
  const char *label;
  std::string archive;
  std::string console; // after the banner
  Tree tree;
};

void PrintTo(const OrderCase &row, std::ostream *out) { *out << row.label; }

const OrderCase order_cases[] = {
    // The levels are made on the way, without a console line; the directory
    // entries that come after find them and make nothing.
    {"directories_after_their_contents",
     file("a/b/x", "x") + directory("a/b/") + directory("a/") + end(),
     "a\\b\\x" + file_ok + "a\\b\\" + dir_ok + "a\\" + dir_ok,
     {{"00000000.DIR", D},
      {"00000000.DIR/00000000.DIR", D},
      {"00000000.DIR/00000000.DIR/00000000.FIC", F("x")},
      {"00000000.DIR/00000000.DIR/descript.ion", F("00000000.FIC x\r\n")},
      {"00000000.DIR/descript.ion", F("00000000.DIR b\\\r\n")},
      {"descript.ion", F("00000000.DIR a\\\r\n")}}},
    // Each directory keeps its counters when the walk comes back to it.
    {"interleaved_subtrees",
     directory("a/") + directory("b/") + file("a/1", "1") + file("b/2", "2") + file("a/3", "3") +
         directory("a/c/") + file("b/4", "4") + file("a/5", "5") + end(),
     "a\\" + dir_ok + "b\\" + dir_ok + "a\\1" + file_ok + "b\\2" + file_ok + "a\\3" + file_ok +
         "a\\c\\" + dir_ok + "b\\4" + file_ok + "a\\5" + file_ok,
     {{"00000000.DIR", D},
      {"00000000.DIR/00000000.FIC", F("1")},
      {"00000000.DIR/00000001.FIC", F("3")},
      {"00000000.DIR/00000000.DIR", D},
      {"00000000.DIR/00000002.FIC", F("5")},
      {"00000000.DIR/descript.ion",
       F("00000000.FIC 1\r\n00000001.FIC 3\r\n00000000.DIR c\\\r\n00000002.FIC 5\r\n")},
      {"00000001.DIR", D},
      {"00000001.DIR/00000000.FIC", F("2")},
      {"00000001.DIR/00000001.FIC", F("4")},
      {"00000001.DIR/descript.ion", F("00000000.FIC 2\r\n00000001.FIC 4\r\n")},
      {"descript.ion", F("00000000.DIR a\\\r\n00000001.DIR b\\\r\n")}}},
    // bsdtar's order: a directory's subdirectories before their contents.
    {"subdirectories_before_their_contents",
     directory("p/") + file("p/f", "f") + directory("p/s/") + directory("p/t/") +
         file("p/s/x", "x") + directory("p/s/u/") + file("p/t/y", "y") + file("p/s/u/z", "z") +
         end(),
     "p\\" + dir_ok + "p\\f" + file_ok + "p\\s\\" + dir_ok + "p\\t\\" + dir_ok + "p\\s\\x" +
         file_ok + "p\\s\\u\\" + dir_ok + "p\\t\\y" + file_ok + "p\\s\\u\\z" + file_ok,
     {{"00000000.DIR", D},
      {"00000000.DIR/00000000.FIC", F("f")},
      {"00000000.DIR/00000000.DIR", D},
      {"00000000.DIR/00000000.DIR/00000000.FIC", F("x")},
      {"00000000.DIR/00000000.DIR/00000000.DIR", D},
      {"00000000.DIR/00000000.DIR/00000000.DIR/00000000.FIC", F("z")},
      {"00000000.DIR/00000000.DIR/00000000.DIR/descript.ion", F("00000000.FIC z\r\n")},
      {"00000000.DIR/00000000.DIR/descript.ion", F("00000000.FIC x\r\n00000000.DIR u\\\r\n")},
      {"00000000.DIR/00000001.DIR", D},
      {"00000000.DIR/00000001.DIR/00000000.FIC", F("y")},
      {"00000000.DIR/00000001.DIR/descript.ion", F("00000000.FIC y\r\n")},
      {"00000000.DIR/descript.ion",
       F("00000000.FIC f\r\n00000000.DIR s\\\r\n00000001.DIR t\\\r\n")},
      {"descript.ion", F("00000000.DIR p\\\r\n")}}},
    // npm writes no directory entries at all.
    {"files_only",
     file("package/package.json", "{}") + file("package/lib/index.js", "i") +
         file("package/lib/util/a.js", "a") + file("package/README.md", "r") + end(),
     "package\\package.json" + file_ok + "package\\lib\\index.js" + file_ok +
         "package\\lib\\util\\a.js" + file_ok + "package\\README.md" + file_ok,
     {{"00000000.DIR", D},
      {"00000000.DIR/00000000.FIC", F("{}")},
      {"00000000.DIR/00000000.DIR", D},
      {"00000000.DIR/00000000.DIR/00000000.FIC", F("i")},
      {"00000000.DIR/00000000.DIR/00000000.DIR", D},
      {"00000000.DIR/00000000.DIR/00000000.DIR/00000000.FIC", F("a")},
      {"00000000.DIR/00000000.DIR/00000000.DIR/descript.ion", F("00000000.FIC a.js\r\n")},
      {"00000000.DIR/00000000.DIR/descript.ion",
       F("00000000.FIC index.js\r\n00000000.DIR util\\\r\n")},
      {"00000000.DIR/00000001.FIC", F("r")},
      {"00000000.DIR/descript.ion",
       F("00000000.FIC package.json\r\n00000000.DIR lib\\\r\n00000001.FIC README.md\r\n")},
      {"descript.ion", F("00000000.DIR package\\\r\n")}}},
    // Repeated directory entries, before and after the contents.
    {"repeated_directory_entries",
     directory("a/") + file("a/x", "x") + directory("a") + directory("a/") + file("a/y", "y") +
         end(),
     "a\\" + dir_ok + "a\\x" + file_ok + "a" + dir_ok + "a\\" + dir_ok + "a\\y" + file_ok,
     {{"00000000.DIR", D},
      {"00000000.DIR/00000000.FIC", F("x")},
      {"00000000.DIR/00000001.FIC", F("y")},
      {"00000000.DIR/descript.ion", F("00000000.FIC x\r\n00000001.FIC y\r\n")},
      {"descript.ion", F("00000000.DIR a\\\r\n")}}},
    // A file and a directory of one name: a file is no level.
    {"file_and_directory_with_one_name",
     file("n", "file") + directory("n/") + file("n/x", "x") + directory("m/") + file("m", "m") +
         end(),
     "n" + file_ok + "n\\" + dir_ok + "n\\x" + file_ok + "m\\" + dir_ok + "m" + file_ok,
     {{"00000000.FIC", F("file")},
      {"00000000.DIR", D},
      {"00000000.DIR/00000000.FIC", F("x")},
      {"00000000.DIR/descript.ion", F("00000000.FIC x\r\n")},
      {"00000001.DIR", D},
      {"00000001.FIC", F("m")},
      {"descript.ion",
       F("00000000.FIC n\r\n00000000.DIR n\\\r\n00000001.DIR m\\\r\n00000001.FIC m\r\n")}}},
    // "." and ".." are level names like any other.
    {"dot_levels",
     file("./a/x", "x") + directory("./") + file("./y", "y") + file("../z", "z") +
         directory("./..") + end(),
     ".\\a\\x" + file_ok + ".\\" + dir_ok + ".\\y" + file_ok + "..\\z" + file_ok + ".\\.." +
         dir_ok,
     {{"00000000.DIR", D},
      {"00000000.DIR/00000000.DIR", D},
      {"00000000.DIR/00000000.DIR/00000000.FIC", F("x")},
      {"00000000.DIR/00000000.DIR/descript.ion", F("00000000.FIC x\r\n")},
      {"00000000.DIR/00000000.FIC", F("y")},
      {"00000000.DIR/00000001.DIR", D},
      {"00000000.DIR/descript.ion",
       F("00000000.DIR a\\\r\n00000000.FIC y\r\n00000001.DIR ..\r\n")},
      {"00000001.DIR", D},
      {"00000001.DIR/00000000.FIC", F("z")},
      {"00000001.DIR/descript.ion", F("00000000.FIC z\r\n")},
      {"descript.ion", F("00000000.DIR .\\\r\n00000001.DIR ..\\\r\n")}}},
    // A leading or doubled separator makes no level; a directory entry whose
    // last level is empty makes nothing.
    {"empty_levels",
     file("a//b/x", "x") + file("/a/y", "y") + directory("a/b//") + directory("/") +
         file("//top", "t") + end(),
     "a\\\\b\\x" + file_ok + "\\a\\y" + file_ok + "a\\b\\\\" + dir_ok + "\\" + dir_ok +
         "\\\\top" + file_ok,
     {{"00000000.DIR", D},
      {"00000000.DIR/00000000.DIR", D},
      {"00000000.DIR/00000000.DIR/00000000.FIC", F("x")},
      {"00000000.DIR/00000000.DIR/descript.ion", F("00000000.FIC x\r\n")},
      {"00000000.DIR/00000000.FIC", F("y")},
      {"00000000.DIR/descript.ion", F("00000000.DIR b\\\r\n00000000.FIC y\r\n")},
      {"00000000.FIC", F("t")},
      {"descript.ion", F("00000000.DIR a\\\r\n00000000.FIC top\r\n")}}},
    // Control bytes of a level show as '?' in its description line.
    {"control_bytes_in_a_level",
     file("d\x01\x1b/x", "x") + file("d\x01\x1b/y", "y") + end(),
     "d??\\x" + file_ok + "d??\\y" + file_ok,
     {{"00000000.DIR", D},
      {"00000000.DIR/00000000.FIC", F("x")},
      {"00000000.DIR/00000001.FIC", F("y")},
      {"00000000.DIR/descript.ion", F("00000000.FIC x\r\n00000001.FIC y\r\n")},
      {"descript.ion", F("00000000.DIR d??\\\r\n")}}},
    // Unsupported entries make no levels; the file after them does.
    {"links_inside_implied_levels",
     header("l/sym", '2', octal_size(0), "target") + header("l/m/hard", '1', octal_size(0), "x") +
         file("l/f", "f") + end(),
     "l\\sym" + unsupported + "l\\m\\hard" + unsupported + "l\\f" + file_ok,
     {{"00000000.DIR", D},
      {"00000000.DIR/00000000.FIC", F("f")},
      {"00000000.DIR/descript.ion", F("00000000.FIC f\r\n")},
      {"descript.ion", F("00000000.DIR l\\\r\n")}}},
};

class OrderTest : public Sandbox, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(OrderTest, MakesExactlyThisTree) {
  const OrderCase &c = GetParam();
  Outcome run = zorv({"x", archive(c.archive)});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, banner + c.console);
  EXPECT_TRUE(same_tree(c.tree, snapshot(work)));
}

std::string order_name(const ::testing::TestParamInfo<OrderCase> &info) {
  return info.param.label;
}

INSTANTIATE_TEST_SUITE_P(Crafted, OrderTest, ::testing::ValuesIn(order_cases), order_name);

// A level made on the way stops the walk where its numbered name is taken,
// on the line of the entry that needed it.
TEST_F(Sandbox, LevelWhoseNumberedNameIsTaken) {
  write_file(path("out/00000000.DIR"), "in the way");
  Outcome run = zorv({"x", archive(file("a/x", "x") + file("b", "b") + end())});
  EXPECT_EQ(run.out, banner + "a\\x" + file_ok + "b" + file_ok);
  EXPECT_TRUE(same_tree({{"00000000.DIR", F("in the way")},
                         {"00000001.DIR", "D"},
                         {"00000001.DIR/00000000.FIC", F("x")},
                         {"00000001.DIR/descript.ion", F("00000000.FIC x\r\n")},
                         {"00000000.FIC", F("b")},
                         {"descript.ion", F("00000001.DIR a\\\r\n00000000.FIC b\r\n")}},
                        snapshot(work)));
}

// Archives made by the real archivers over one tree: several levels, siblings,
// empty directories, files beside subdirectories.
struct ArchiverCommand {
  const char *label;
  const char *command; // makes ARCHIVE of `src` in the sandbox
};

class ArchiverOrder : public Sandbox, public ::testing::WithParamInterface<ArchiverCommand> {
protected:
  void SetUp() override {
    Sandbox::SetUp();
    const char *const files[] = {
        "src/LISEZMOI.txt", "src/main/java/org/ex/App.java", "src/main/java/org/ex/util/Str.java",
        "src/main/java/org/ex/util/Num.java", "src/main/resources/app.properties",
        "src/test/java/org/ex/AppTest.java", "src/test/java/org/ex/util/StrTest.java",
        "src/pom.xml", "src/site/index.html"};
    int n = 0;
    for (const char *name : files) {
      std::string full = path(name);
      shell("mkdir -p '" + full.substr(0, full.rfind('/')) + "'", root);
      write_file(full, pattern(static_cast<std::size_t>(100 * ++n + 7), n));
    }
    shell("mkdir -p src/empty/inner src/main/java/org/ex/vide", root);
  }
};

const ArchiverCommand archiver_commands[] = {
    {"bsdtar_default", "bsdtar -cf ARCHIVE src"},
    {"bsdtar_ustar", "bsdtar --format=ustar -cf ARCHIVE src"},
    {"bsdtar_pax", "bsdtar --format=pax -cf ARCHIVE src"},
    // A file list in an odd order: files before their directories, subtrees mixed.
    {"gnu_tar_reverse_list", "find src | sort -r | tar --no-recursion -cf ARCHIVE -T -"},
    {"gnu_tar_files_only", "find src -type f | sort | tar --no-recursion -cf ARCHIVE -T -"},
    {"python_directories_last", "python3 -c \"import tarfile, os\n"
    "with tarfile.open('ARCHIVE', 'w') as t:\n"
    "  for d, ds, fs in sorted(os.walk('src'), reverse=True):\n"
    "    for f in fs: t.add(os.path.join(d, f))\n"
    "    t.add(d, recursive=False)\""},
    // npm's layout: every name under package/, no directory entries.
    {"npm_layout", "python3 -c \"import tarfile, os\n"
    "with tarfile.open('ARCHIVE', 'w:') as t:\n"
    "  for d, ds, fs in os.walk('src'):\n"
    "    for f in fs: t.add(os.path.join(d, f), 'package' + os.path.join(d, f)[3:])\""},
};

TEST_P(ArchiverOrder, EveryFileInTheDirectoryItsPathNames) {
  std::string command = GetParam().command;
  std::size_t at;
  while ((at = command.find("ARCHIVE")) != std::string::npos)
    command.replace(at, 7, "archive.tar");
  shell(command, root);
  shell("mkdir by-archiver && tar -xf archive.tar -C by-archiver", root);
  Outcome run = zorv({"x", path("archive.tar")});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.find("erreur"), std::string::npos) << run.out;
  Tree want = snapshot(path("by-archiver"));
  ASSERT_GE(want.size(), 9u);
  EXPECT_TRUE(same_tree(want, described_tree(work)));
  // One console line per entry, as the listing names them.
  std::string listing = zorv({"d", path("archive.tar")}).out;
  std::size_t lines = 0;
  for (char c : run.out)
    lines += c == '\n';
  std::size_t listed = 0;
  for (char c : listing)
    listed += c == '\n';
  EXPECT_EQ(lines, listed);
}

std::string command_name(const ::testing::TestParamInfo<ArchiverCommand> &info) {
  return info.param.label;
}

INSTANTIATE_TEST_SUITE_P(RealArchivers, ArchiverOrder, ::testing::ValuesIn(archiver_commands),
                         command_name);

// Thousands of directories: the table's chains double as they come, and a
// directory made before every doubling is still found by its name.
TEST_F(Sandbox, DirectoriesMadeBeforeTheChainsGrewAreFoundAgain) {
  std::string tar;
  const int count = 5000;
  for (int i = 0; i < count; i++)
    tar += directory("d" + std::to_string(i) + "/");
  for (int i : {0, 1, 2047, 2048, 4096, count - 1})
    tar += file("d" + std::to_string(i) + "/x", std::to_string(i));
  Outcome run = zorv({"x", archive(tar + end())});
  EXPECT_EQ(run.out.find("erreur"), std::string::npos);
  Tree tree = snapshot(work);
  EXPECT_EQ(tree.count("00005000.DIR"), 0u) << "no directory made twice";
  for (int i : {0, 1, 2047, 2048, 4096, count - 1}) {
    char dir[16];
    std::snprintf(dir, sizeof dir, "%08d.DIR", i);
    EXPECT_EQ(tree[std::string(dir) + "/00000000.FIC"], F(std::to_string(i))) << dir;
    EXPECT_EQ(tree[std::string(dir) + "/descript.ion"], F("00000000.FIC x\r\n")) << dir;
  }
}

// More directories than the walk may hold at once: a process allowed 31
// descriptors holds three. In npm's order the walk lets the least recently
// used go and opens it again, description file included, and the console
// and the tree are those of a run that holds them all.
int description_opens;
int counting_opens(int at, const char *path, int flags, mode_t mode) {
  // Opened to be written to: the one read of the top's before the walk is
  // not counted.
  if (std::string(path) == "descript.ion" && (flags & O_ACCMODE) != O_RDONLY)
    description_opens++;
  return ::openat(at, path, flags, mode);
}

TEST_F(InProcess, DirectoriesLetGoAreOpenedAgain) {
  std::string tar;
  for (int f = 0; f < 3; f++)
    for (int d = 0; d < 10; d++) {
      std::string dir = "d" + std::to_string(d) + "/";
      tar += file(dir + "s/" + std::to_string(f), "s" + std::to_string(10 * d + f));
      tar += file(dir + std::to_string(f), "f" + std::to_string(10 * d + f));
    }
  std::string archive_path = archive(tar + end());
  calls.open = counting_opens;
  description_opens = 0;
  std::string all_held = zorv_here({"x", archive_path});
  Tree want = snapshot(work);
  EXPECT_EQ(description_opens, 21) << "the top and 20 directories, each opened once";
  shell("rm -rf out && mkdir out", root);
  calls.getrlimit = [](int, struct rlimit *limit) {
    limit->rlim_cur = limit->rlim_max = 31;
    return 0;
  };
  calls.setrlimit = [](int, const struct rlimit *) {
    errno = EPERM;
    return -1;
  };
  description_opens = 0;
  EXPECT_EQ(zorv_here({"x", archive_path}), all_held);
  EXPECT_TRUE(same_tree(want, snapshot(work)));
  EXPECT_GT(description_opens, 40) << "directories let go and opened again";
}

// The system calls of a run, every one of the platform's table but the
// console's writes, counted.
long calls_made;

template <auto Member, typename F> struct Counter;
template <auto Member, typename R, typename... A> struct Counter<Member, R (*)(A...)> {
  static inline R (*real)(A...);
  static R call(A... a) {
    calls_made++;
    return real(a...);
  }
  static void install() {
    real = sys::posix_calls.*Member;
    sys::posix_calls.*Member = call;
  }
};

template <auto... Members> void count_calls() {
  (Counter<Members, std::remove_reference_t<decltype(sys::posix_calls.*Members)>>::install(), ...);
}

// npm's order costs few system calls a file: the walk goes straight to a
// directory it holds, with one check of the way there. Counted beyond what
// the same directories alone cost.
TEST_F(InProcess, FewCallsAFileInNpmOrder) {
  using P = sys::PosixCalls;
  count_calls<&P::open, &P::open_beneath, &P::read, &P::write, &P::lseek, &P::close, &P::fstat,
              &P::fstatat, &P::mkdir, &P::fstatfs, &P::set_fat_attributes,
              &P::futimens, &P::utimensat, &P::ftruncate>();
  std::string directories = directory("p/");
  std::vector<std::string> leaves;
  for (int d = 0; d < 10; d++) {
    std::string dir = "p/d" + std::to_string(d) + "/";
    directories += directory(dir);
    for (int s = 0; s < 3; s++) {
      leaves.push_back(dir + "s" + std::to_string(s) + "/");
      directories += directory(leaves.back());
    }
  }
  // Each leaf's description file too, with a first file of its own.
  std::string firsts, files;
  for (const std::string &leaf : leaves)
    firsts += file(leaf + "a", "a");
  const int per_leaf = 20;
  for (int f = 0; f < per_leaf; f++)
    for (const std::string &leaf : leaves)
      files += file(leaf + "f" + std::to_string(f), "x");
  calls_made = 0;
  zorv_here({"x", archive(directories + firsts + end())});
  long alone = calls_made;
  shell("rm -rf out && mkdir out", root);
  calls_made = 0;
  std::string out = zorv_here({"x", archive(directories + firsts + files + end())});
  ASSERT_EQ(out.find("erreur"), std::string::npos) << out;
  double per_file = static_cast<double>(calls_made - alone) / (per_leaf * leaves.size());
  EXPECT_LE(per_file, 8.0);
  RecordProperty("calls_per_file", std::to_string(per_file));
}

// The table of directories, where memory runs out: the platform's memory is
// cut to the first block the table asks for.
class TableFull : public InProcess {
protected:
  void SetUp() override {
    InProcess::SetUp();
    calls.realloc = [](void *memory, size_t size) -> void * {
      return memory == nullptr ? std::realloc(memory, size) : nullptr;
    };
  }
};

TEST_F(TableFull, TheEntryThatNeedsOneMoreStopsTheWalk) {
  // Directories of 5-byte names until the table is full, then a file in an
  // implied level.
  std::string tar;
  for (int i = 0; i < 4000; i++) {
    char name[8];
    std::snprintf(name, sizeof name, "d%04d/", i);
    tar += directory(name);
  }
  write_file(path("full.tar"), tar + end());
  std::string console = zorv_here({"x", path("full.tar")});
  std::size_t message = console.find("ZORV erreur : trop de repertoires !\n");
  ASSERT_NE(message, std::string::npos);
  EXPECT_EQ(console.size(), message + std::strlen("ZORV erreur : trop de repertoires !\n"));
  // Every directory before the one that did not fit is made and described.
  std::size_t made = 0;
  for (std::size_t i = 0; i < message; i++)
    made += console.compare(i, 4, "Ok.\n") == 0;
  ASSERT_GT(made, 100u);
  char failed[32];
  std::snprintf(failed, sizeof failed, "d%04zu\\", made);
  EXPECT_EQ(console.substr(console.rfind('\n', message - 1) + 1),
            failed + dir_start + "ZORV erreur : trop de repertoires !\n");
  Tree tree = snapshot(work);
  EXPECT_EQ(tree.size(), made + 1);
  char last[16];
  std::snprintf(last, sizeof last, "%08zu.DIR", made - 1);
  EXPECT_EQ(tree.count(last), 1u);

  // A file whose level does not fit stops there too, with nothing made.
  shell("rm -rf out && mkdir out", root);
  write_file(path("full.tar"), tar.substr(0, 512 * made) + file("z/x", "x") + end());
  console = zorv_here({"x", path("full.tar")});
  EXPECT_EQ(console.substr(console.rfind('\n', console.size() - 2) + 1),
            "z\\x" + file_start + "ZORV erreur : trop de repertoires !\n");
}

} // namespace
} // namespace tartest
