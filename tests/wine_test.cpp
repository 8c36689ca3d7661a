// ZORV.EXE under Wine: the DOS suites' cases, and what matters on Windows,
// against the host build run on the same archives. Its console must be the
// host's with CR LF line ends, and its trees the host's byte for byte. One Wine
// prefix serves the whole run, with a server started beforehand: without it,
// every captured run waits about 3 s for the server that Wine starts itself.

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "dos_cases.h"
#include "sandbox.h"
#include "tar_writer.h"

namespace tartest {
namespace {

std::string missing_piece() {
  for (const char *tool : {"wine", "wineserver", "wineboot"})
    if (!have_tool(tool))
      return std::string(tool) + " is not installed (Debian packages wine, wine64)";
  if (access(ZORV_EXE, R_OK) != 0)
    return "ZORV.EXE was not built (the cross compiler x86_64-w64-mingw32-g++, Debian package "
           "g++-mingw-w64-x86-64-win32)";
  if (!ZORV_EXE_DECODES_ALL)
    return "ZORV.EXE was built without xz, bzip2 and zstd (./install-deps tests fetches the "
           "sources of their libraries)";
  return "";
}

// Names that Windows cannot create (devices, reserved characters, a final dot
// or space, two names that differ only in case), a name of the whole 100 bytes
// and one with bytes >= 0x80: ZORV makes none of them a file name.
const std::vector<std::string> unwindowsable_names = {
    "aux.c",
    "con.h",
    "nul.txt",
    "com1",
    "prn.txt",
    "lpt1.log",
    "a:b",
    "star*",
    "what?",
    "quote\"d",
    "less<",
    "more>",
    "pipe|",
    "ends.",
    "ends ",
    "Readme.txt",
    "README.TXT",
    std::string(100, 'w'),
    "caf\x82\xe9 \xff",
};

std::string unwindowsable_archive() {
  std::string bytes;
  for (std::size_t i = 0; i < unwindowsable_names.size(); i++)
    bytes += file(unwindowsable_names[i], "data of " + std::to_string(i));
  return bytes + end();
}

// A tar of `entries` by `compress`, one byte flipped `from_end` bytes before
// its end (in a check the walk reads only past its end record), or cut there.
std::string damaged_at_end(const std::string &compress, std::size_t from_end, bool cut) {
  std::string tar = file("a.txt", pattern(3000, 71)) + file("b.txt", "b\r\n") + end();
  char name[] = "/tmp/zorv-wine-tar-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0)
    return "";
  close(fd);
  write_file(name, tar);
  std::string packed = output_of(compress + " < '" + name + "'");
  unlink(name);
  if (cut)
    return packed.substr(0, packed.size() - from_end);
  packed[packed.size() - from_end] ^= 0x01;
  return packed;
}

// The Windows cases beside the shared ones: the compressions ZORV.COM names
// only, damaged past the end record.
std::vector<DosCase> windows_cases() {
  return {
      {"NAMES", {"x", "@"}, unwindowsable_archive()},
      {"NAMELIST", {"d", "@"}, unwindowsable_archive()},
      {"XZFOOT", {"x", "@"}, damaged_at_end("xz -c", 6, false)},
      {"XZCUT", {"d", "@"}, damaged_at_end("xz -c", 3, true)},
      {"BZ2CRC", {"x", "@"}, damaged_at_end("bzip2 -c", 2, false)},
      {"ZSTSUM", {"x", "@"}, damaged_at_end("zstd -q -c", 2, false)},
      {"ZSTNOSUM", {"x", "@"}, damaged_at_end("zstd -q --no-check -c", 3, true)},
  };
}

std::vector<DosCase> all_cases() {
  std::vector<DosCase> cases = dos_cases();
  for (const DosCase &c : windows_cases())
    cases.push_back(c);
  return cases;
}

// The DOS attribute byte that Wine keeps in an extended attribute ("0x2"), or
// -1 when the file has none.
long dos_attributes(const std::string &path) {
  char value[32] = {};
  ssize_t n = getxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value - 1);
  if (n <= 0)
    return -1;
  return std::strtol(value, nullptr, 16);
}

class Wine : public ::testing::TestWithParam<DosCase> {
public:
  // One prefix and one set of runs serve both suites of this file; the prefix
  // and its server go when the program ends.
  static void SetUpTestSuite() {
    if (!missing_piece().empty() || !root.empty())
      return;
    char name[] = "/tmp/zorv-wine-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root = name;
    std::atexit(end_wine);
    // Without LANG=C.UTF-8 Wine drops the high bit of arguments.
    setenv("LANG", "C.UTF-8", 1);
    setenv("WINEDEBUG", "-all", 1);
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
    setenv("WINEPREFIX", (root + "/prefix").c_str(), 1);
    // A failure here must fail the tests, not skip them as a fatal failure in
    // this function would: SetUp reports it, with what Wine said.
    int status = std::system(("cd '" + root + "' && wineserver -p < /dev/null > wine.log 2>&1; " +
                              "wineboot -i >> wine.log 2>&1")
                                 .c_str());
    if (status != 0)
      prefix_error = "the Wine prefix could not be made:\n" + read_file(root + "/wine.log");
    std::string host = root + "/host", win = root + "/win";
    mkdir(host.c_str(), 0755);
    mkdir(win.c_str(), 0755);
    RunOptions wine;
    wine.program = {"wine", ZORV_EXE};
    for (const DosCase &c : all_cases()) {
      lay_out_case(c, host);
      lay_out_case(c, win);
      // ZORV.EXE decodes what the host decodes: what ZORV.COM lacks is no
      // concern here.
      host_consoles[c.label] = run_case(c, host, "../" + std::string(c.label) + ".TAR");
      wine_consoles[c.label] =
          run_case(c, win, "..\\" + std::string(c.label) + ".TAR", wine, &wine_statuses[c.label]);
    }
  }

  static void end_wine() {
    if (root.empty())
      return;
    std::system("wineserver -k > /dev/null 2>&1");
    std::system(("rm -rf '" + root + "'").c_str());
  }

protected:
  void SetUp() override {
    std::string missing = missing_piece();
    if (!missing.empty())
      GTEST_SKIP() << missing;
    ASSERT_EQ(prefix_error, "");
  }

  static std::string root, prefix_error;
  static std::map<std::string, std::string> host_consoles, wine_consoles;
  static std::map<std::string, int> wine_statuses;
};

std::string Wine::root, Wine::prefix_error;
std::map<std::string, std::string> Wine::host_consoles, Wine::wine_consoles;
std::map<std::string, int> Wine::wine_statuses;

TEST_P(Wine, SameConsoleAndTreeAsTheHost) {
  std::string label = GetParam().label;
  ASSERT_FALSE(wine_consoles[label].empty()) << "ZORV.EXE did not run";
  EXPECT_EQ(wine_consoles[label], crlf(host_consoles[label]));
  EXPECT_EQ(wine_statuses[label], status_told(GetParam().args, host_consoles[label]));
  EXPECT_TRUE(same_tree(snapshot(root + "/host/" + label), snapshot(root + "/win/" + label)));
}

INSTANTIATE_TEST_SUITE_P(ZorvExe, Wine, ::testing::ValuesIn(all_cases()), case_name);

TEST_F(Wine, KnownResults) {
  Tree tree = upper_case_names(snapshot(root + "/win"));
  expect_known_dos_results([&](const std::string &path) {
    std::string name =
        path.substr(path.size() - 4) == ".OUT" ? path.substr(0, path.size() - 4) : "";
    if (!name.empty())
      return wine_consoles[name];
    auto found = tree.find(path);
    return found == tree.end() ? std::string() : found->second.substr(2);
  });
}

// Help and version as Windows and GNU programs give them.
TEST_F(Wine, HelpAsWindowsProgramsGiveIt) {
  RunOptions wine;
  wine.program = {"wine", ZORV_EXE};
  std::string dir = root + "/help";
  shell("mkdir -p '" + dir + "'", "/");
  for (const HelpCase &c : help_cases()) {
    SCOPED_TRACE(c.argument);
    Outcome run = run_zorv({c.argument}, dir, wine);
    EXPECT_EQ(run.out, crlf(banner + c.windows_console));
    EXPECT_EQ(run.status, c.windows_status);
  }
  EXPECT_TRUE(snapshot(dir).empty());
}

// Every name that Windows cannot hold is extracted with its data and described
// exactly.
TEST_F(Wine, NamesWindowsCannotHold) {
  Tree want;
  std::string descriptions;
  for (std::size_t i = 0; i < unwindowsable_names.size(); i++) {
    char short_name[16];
    std::snprintf(short_name, sizeof short_name, "%08zu.FIC", i);
    want[short_name] = F("data of " + std::to_string(i));
    descriptions += std::string(short_name) + " " + unwindowsable_names[i] + "\r\n";
  }
  want["descript.ion"] = F(descriptions);
  EXPECT_TRUE(same_tree(want, snapshot(root + "/win/NAMES")));
}

// The hidden mark: "descript.ion" carries exactly 0x02, no numbered file is
// hidden.
TEST_F(Wine, DescriptionFilesHiddenAndNothingElse) {
  int descriptions = 0;
  for (const auto &item : snapshot(root + "/win")) {
    const std::string &path = item.first;
    std::string leaf = path.substr(path.rfind('/') + 1);
    SCOPED_TRACE(path);
    long attributes = dos_attributes(root + "/win/" + path);
    if (leaf == "descript.ion" && item.second != "D") {
      EXPECT_EQ(attributes, 0x02);
      descriptions++;
    } else if (leaf.size() == 12 && leaf.compare(8, 4, ".FIC") == 0) {
      EXPECT_TRUE(attributes < 0 || (attributes & 0x02) == 0);
    }
  }
  EXPECT_GT(descriptions, 30);
}

// An archive that cannot be positioned is read forwards on Windows too: a
// named pipe (a FIFO, which Wine opens as a pipe) gives the console and the
// tree of the same archive read from a file, moves far past what is buffered
// included.
TEST_F(Wine, ArchiveThroughAPipe) {
  RunOptions wine;
  wine.program = {"wine", ZORV_EXE};
  std::string dir = root + "/fifo";
  shell("mkdir -p '" + dir + "/file' '" + dir + "/pipe' && mkfifo '" + dir + "/pipe.tar'", "/");
  write_file(dir + "/a.tar", directory("d/") + entry("d/vendor", 'Z', pattern(300000, 40)) +
                                 file("d/big", pattern(200001, 41)) + file("after", "a") + end());
  for (const char *command : {"d", "x"}) {
    SCOPED_TRACE(command);
    Outcome from_file = run_zorv({command, "..\\a.tar"}, dir + "/file", wine);
    // The writer waits for the reader; the timeout ends it should none come.
    shell("(timeout 60 cat a.tar > pipe.tar &)", dir);
    Outcome from_pipe = run_zorv({command, "..\\pipe.tar"}, dir + "/pipe", wine);
    EXPECT_EQ(from_pipe.out, from_file.out);
    EXPECT_NE(from_file.out.find("after"), std::string::npos);
  }
  EXPECT_TRUE(same_tree(snapshot(dir + "/file"), snapshot(dir + "/pipe")));
}

// ZORV.EXE decodes every compression as the host does, with the same
// libraries built for MinGW: several members, streams and frames, pzstd's
// skippable frames, xz's blocks for threads, damaged and cut data.
TEST_F(Wine, CompressedArchives) {
  RunOptions wine;
  wine.program = {"wine", ZORV_EXE};
  std::string dir = root + "/compressed";
  shell("mkdir -p '" + dir + "'", "/");
  std::string tar = directory("d/") + file("d/big", pattern(300001, 42)) +
                    file("d/small", "s") + file("after", "a") + end();
  write_file(dir + "/a.tar", tar);
  // Two halves compressed apart, end to end; the whole cut at 150,000 bytes
  // (about half); a byte flipped in the middle.
  auto variants = [](const std::string &tool, const std::string &extension) {
    std::string whole = "a.tar" + extension;
    return tool + " < a.tar > " + whole + " && (head -c 6000 a.tar | " + tool +
           "; tail -c +6001 a.tar | " + tool + ") > two.tar" + extension + " && head -c 150000 " +
           whole + " > cut.tar" + extension + " && python3 -c \"b = bytearray(open('" + whole +
           "', 'rb').read()); b[len(b) // 2] ^= 0x55; open('bad.tar" + extension +
           "', 'wb').write(b)\"";
  };
  shell(variants("gzip -c", ".gz") + " && " + variants("bzip2 -c", ".bz2") + " && " +
            variants("xz -c", ".xz") + " && " + variants("zstd -q -c", ".zst") +
            " && pzstd -q -p 2 -c a.tar > p.tar.zst && xz -T2 --block-size=64KiB -c a.tar > "
            "blocks.tar.xz",
        dir);
  std::vector<std::string> names = {"p.tar.zst", "blocks.tar.xz"};
  for (const char *extension : {".gz", ".bz2", ".xz", ".zst"})
    for (const char *kind : {"a", "two", "cut", "bad"})
      names.push_back(std::string(kind) + ".tar" + extension);
  for (const std::string &name : names) {
    for (const char *command : {"d", "x"}) {
      SCOPED_TRACE(name + ", " + command);
      std::string label = name + "-" + command;
      shell("mkdir '" + label + "-host' '" + label + "-win'", dir);
      Outcome host = run_zorv({command, "../" + name}, dir + "/" + label + "-host");
      Outcome win = run_zorv({command, "..\\" + name}, dir + "/" + label + "-win", wine);
      // The whole ones end with their last entry, the cut ones with the
      // message.
      if (name.compare(0, 4, "bad.") != 0)
        EXPECT_NE(host.out.find(name.compare(0, 4, "cut.") == 0 ? "endommag" : "after"),
                  std::string::npos)
            << host.out;
      EXPECT_EQ(win.out, crlf(host.out));
      EXPECT_EQ(win.status, host.status);
      Tree host_tree = snapshot(dir + "/" + label + "-host");
      Tree win_tree = snapshot(dir + "/" + label + "-win");
      if (name.compare(0, 4, "bad.") != 0) {
        EXPECT_TRUE(same_tree(host_tree, win_tree));
        continue;
      }
      // Where damage in the middle of the data is found depends on the
      // decoder's buffers (libzstd's blocks, on Linux its assembly): the
      // file stopped by it holds the same beginning on both.
      ASSERT_EQ(host_tree.size(), win_tree.size());
      for (const auto &item : host_tree) {
        const std::string &other = win_tree[item.first];
        std::size_t common = std::min(item.second.size(), other.size());
        EXPECT_EQ(item.second.substr(0, common), other.substr(0, common)) << item.first;
      }
    }
  }
}

// A zstd window of 2 GiB through a pipe (no content size to size it by),
// past a limit on the address space: "mémoire insuffisante" and status 1, as
// on Linux. Wine needs about 1.8 GB of address space of its own to start, so
// its limit is higher than the host's; the window is past both. (Wine takes
// an xz dictionary of 1.5 GiB from space it reserved at its start: no limit
// shows that one.)
TEST_F(Wine, MemoryLimitAsTheHost) {
  std::string dir = root + "/memory";
  shell("mkdir -p '" + dir + "/host' '" + dir + "/win'", "/");
  write_file(dir + "/a.tar", file("a.txt", pattern(100000, 44)) + end());
  shell("cat a.tar | zstd -q --long=31 -c > window.tar.zst", dir);
  RunOptions host;
  host.memory_limit = 1500L << 20;
  RunOptions wine;
  wine.program = {"wine", ZORV_EXE};
  wine.memory_limit = 2500L << 20;
  Outcome on_host = run_zorv({"x", "../window.tar.zst"}, dir + "/host", host);
  Outcome on_wine = run_zorv({"x", "..\\window.tar.zst"}, dir + "/win", wine);
  EXPECT_EQ(on_host.out, banner + "ZORV erreur : m\x82moire insuffisante !\n");
  EXPECT_EQ(on_wine.out, crlf(on_host.out));
  EXPECT_EQ(on_wine.status, 1);
  EXPECT_TRUE(snapshot(dir + "/win").empty());
}

// What Wine can make of a hostile target: a hard link where descript.ion
// goes is refused, and a disk that fills inside a file is told; both as the
// host tells them. (Wine shows a symbolic link as the file it names, not as
// a reparse point: that case is the host's.)
TEST_F(Wine, HostileTargetsAsTheHost) {
  RunOptions wine;
  wine.program = {"wine", ZORV_EXE};
  std::string dir = root + "/hostile";
  shell("mkdir -p '" + dir + "/else' && printf 'mine\\n' > '" + dir + "/else/victim'", "/");
  write_file(dir + "/a.tar", file("f.txt", "hi") + end());
  write_file(dir + "/big.tar", file("small", "s") + file("big", pattern(3 << 20, 43)) +
                                   file("never", "n") + end());
  std::string many;
  for (int i = 0; i < 100; i++)
    many += file(std::to_string(i) + "-" + std::string(80, 'n'), "");
  write_file(dir + "/many.tar", many + end());
  struct Case {
    const char *label;
    const char *archive;
    std::string plant; // a shell command, run in the case's directory
    bool small_disk;   // a tmpfs of 1 MiB
    std::string stop;  // the message that ends the run
  };
  const Case cases[] = {
      {"hard-link", "a.tar", "ln ../../else/victim descript.ion", false, description_message},
      {"full-disk", "big.tar", "", true, write_message},
      // One page left, which the first files' lines take: the disk fills
      // inside descript.ion.
      {"full-description", "many.tar",
       "head -c 4096 /dev/zero > page && (dd if=/dev/zero of=fill bs=4k 2>/dev/null || true) && "
       "rm page",
       true, description_message},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    if (c.small_disk && geteuid() != 0)
      continue;
    std::string outcomes[2];
    for (int on_wine = 0; on_wine < 2; on_wine++) {
      std::string here = dir + "/" + c.label + (on_wine ? "/win" : "/host");
      shell("mkdir -p '" + here + "'", "/");
      if (c.small_disk)
        ASSERT_EQ(mount("tmpfs", here.c_str(), "tmpfs", 0, "size=1m"), 0);
      if (!c.plant.empty())
        shell(c.plant, here);
      std::string archive = std::string(on_wine ? "..\\..\\" : "../../") + c.archive;
      Outcome run = run_zorv({"x", archive}, here, on_wine ? wine : RunOptions());
      outcomes[on_wine] = run.out;
      EXPECT_EQ(run.status, 1);
      if (c.stop == write_message) {
        std::string kept = read_file(here + "/00000001.FIC");
        EXPECT_GT(kept.size(), 500000u);
        EXPECT_EQ(kept, pattern(3 << 20, 43).substr(0, kept.size()));
      }
      if (c.archive == std::string("many.tar")) {
        // The line that did not fit left nothing of itself: a line per
        // file made, each whole.
        std::string lines = read_file(here + "/descript.ion");
        std::size_t made = 0;
        for (char name[16];; made++) {
          std::snprintf(name, sizeof name, "/%08zu.FIC", made);
          if (access((here + name).c_str(), F_OK) != 0)
            break;
        }
        EXPECT_GT(made, 0u);
        std::size_t crlfs = 0;
        for (std::size_t at = lines.find("\r\n"); at != std::string::npos; at = lines.find("\r\n", at + 2))
          crlfs++;
        EXPECT_EQ(crlfs, made);
        EXPECT_EQ(lines.substr(lines.size() - 2), "\r\n");
      }
      if (c.small_disk)
        umount2(here.c_str(), MNT_DETACH);
    }
    EXPECT_EQ(outcomes[1], crlf(outcomes[0]));
    EXPECT_NE(outcomes[0].find(c.stop), std::string::npos) << outcomes[0];
  }
  EXPECT_EQ(read_file(dir + "/else/victim"), "mine\n");
}

// Files and folders get the times of their entries on Windows as on Linux, to
// the 100 ns that Windows keeps: a tar's pax times with their fractions, and a
// zip's extended timestamps.
TEST_F(Wine, FileTimesAsTheHost) {
  RunOptions wine;
  wine.program = {"wine", ZORV_EXE};
  std::string dir = root + "/times";
  shell("mkdir -p '" + dir + "/tree/sub' && cd '" + dir + "' && echo a > tree/a.txt && "
        "echo b > tree/sub/b.txt && touch -d @1234567890.123456789 tree/a.txt && "
        "touch -d @1000000000 tree/sub/b.txt && touch -d @1400000000 tree/sub && "
        "tar --format=posix -cf a.tar tree && zip -qr a.zip tree",
        "/");
  for (const char *name : {"a.tar", "a.zip"}) {
    SCOPED_TRACE(name);
    std::string host = dir + "/" + name + "-host", win = dir + "/" + name + "-win";
    shell("mkdir '" + host + "' '" + win + "'", "/");
    run_zorv({"x", "../" + std::string(name)}, host);
    run_zorv({"x", "..\\" + std::string(name)}, win, wine);
    Tree made = snapshot(host);
    ASSERT_FALSE(made.empty());
    for (const auto &item : made) {
      SCOPED_TRACE(item.first);
      struct stat h, w;
      ASSERT_EQ(lstat((host + "/" + item.first).c_str(), &h), 0);
      ASSERT_EQ(lstat((win + "/" + item.first).c_str(), &w), 0);
      if (item.first.find("descript.ion") != std::string::npos)
        continue; // written when ZORV wrote it
      EXPECT_EQ(w.st_mtim.tv_sec, h.st_mtim.tv_sec);
      EXPECT_EQ(w.st_mtim.tv_nsec, h.st_mtim.tv_nsec / 100 * 100);
    }
  }
}

// Trees deeper than a Windows path holds (MAX_PATH): the levels that fit are
// made, the rest lies in the deepest of them with its whole path as the
// description, and the run ends well (exit status 0). Wine itself has no such
// limit, and ZORV.EXE used to die past about 60 levels there.
TEST_F(Wine, DeepTreesLieFlatBeyondMaxPath) {
  RunOptions wine;
  wine.program = {"wine", ZORV_EXE};
  for (int levels : {100, 250}) {
    SCOPED_TRACE(std::to_string(levels) + " levels");
    std::vector<ModelEntry> entries;
    std::string name, bytes;
    for (int level = 1; level <= levels; level++) {
      name += "d/";
      entries.push_back({name, ""});
      entries.push_back({name + "f", std::to_string(level)});
      bytes += long_name(name) + directory("cut") + long_name(name + "f") +
               file("cut", std::to_string(level));
    }
    entries.push_back({"top", "t"});
    std::string dir = root + "/deep" + std::to_string(levels);
    mkdir(dir.c_str(), 0755);
    write_file(dir + ".tar", bytes + file("top", "t") + end());
    Outcome run = run_zorv({"x", "..\\deep" + std::to_string(levels) + ".tar"}, dir, wine);
    EXPECT_EQ(run.status, 0);
    // Wine shows the Linux root as drive Z:.
    std::string start = "Z:" + dir;
    for (char &c : start)
      c = c == '/' ? '\\' : c;
    ModelResult want = model_extraction(entries, start, 246);
    EXPECT_EQ(run.out, crlf(banner + want.console));
    EXPECT_TRUE(same_tree(want.tree, snapshot(dir)));
    int depth = 0;
    for (std::string at = dir + "/00000000.DIR"; access(at.c_str(), F_OK) == 0;
         at += "/00000000.DIR")
      depth++;
    std::cout << levels << " levels from " << start << " (" << start.size()
              << " characters): " << depth << " made\n";
  }
}

} // namespace
} // namespace tartest
