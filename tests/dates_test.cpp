// Dates: every extracted file, and every directory that has an entry, gets the
// time its archive holds, judged against what the writers' own extractors
// set (GNU tar for tar, bsdtar for zip, in the same time zone). And the
// console in the user's character set: code page 437 in the C locale, UTF-8
// in a UTF-8 one, archive names as they are in both.

#include <sys/stat.h>
#include <unistd.h>

#include "in_process.h"
#include "tar_writer.h"
#include "zip_writer.h"

namespace tartest {
namespace {

// A time to the nanosecond, as `ls --full-time` would show it.
struct Stamp {
  long long seconds;
  long nanoseconds;
  bool operator==(const Stamp &o) const { return seconds == o.seconds && nanoseconds == o.nanoseconds; }
};

std::ostream &operator<<(std::ostream &out, const Stamp &s) {
  return out << s.seconds << "." << s.nanoseconds;
}

Stamp stamp_of(const std::string &path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0)
    return {-1, -1};
  return {static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec};
}

// The modification time of every file and directory under `dir`, by path.
void reference_walk(const std::string &root, const std::string &relative,
                    std::map<std::string, Stamp> *out) {
  for (const auto &item : snapshot(root + "/" + relative)) {
    if (item.first.find('/') != std::string::npos)
      continue;
    std::string path = relative.empty() ? item.first : relative + "/" + item.first;
    (*out)[path] = stamp_of(root + "/" + path);
    if (item.second == "D")
      reference_walk(root, path, out);
  }
}

std::map<std::string, Stamp> reference_times(const std::string &dir) {
  std::map<std::string, Stamp> times;
  reference_walk(dir, "", &times);
  return times;
}

// What ZORV made, by the archive's names: each directory's descript.ion says
// which numbered name holds which long name.
void zorv_walk(const std::string &root, const std::string &relative, const std::string &prefix,
               std::map<std::string, Stamp> *out) {
  std::string here = relative.empty() ? root : root + "/" + relative;
  std::string lines = read_file(here + "/descript.ion");
  for (std::size_t start = 0, end; (end = lines.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    std::string line = lines.substr(start, end - start);
    std::string short_name = line.substr(0, 12), long_name = line.substr(13);
    if (!long_name.empty() && long_name.back() == '\\')
      long_name.pop_back();
    for (char &c : long_name)
      if (c == '\\')
        c = '/';
    std::string path = relative.empty() ? short_name : relative + "/" + short_name;
    (*out)[prefix + long_name] = stamp_of(root + "/" + path);
    if (short_name.compare(9, 3, "DIR") == 0)
      zorv_walk(root, path, prefix + long_name + "/", out);
  }
}

std::map<std::string, Stamp> zorv_times(const std::string &dir) {
  std::map<std::string, Stamp> times;
  zorv_walk(dir, "", "", &times);
  return times;
}

class Dates : public Sandbox {
protected:
  // A tree of known times: a fraction of a second, before 1970, after 2038,
  // a directory given its own time after its contents were made.
  void make_tree(bool before_1970) {
    shell("mkdir -p tree/sub/deeper && echo a > tree/a.txt && echo b > tree/sub/b.txt && "
          "echo c > tree/sub/deeper/c.txt && echo d > tree/late.txt && "
          "touch -d @1234567890.123456789 tree/a.txt && "
          "touch -d @2200000000 tree/late.txt && touch -d @1000000000 tree/sub/b.txt && "
          "touch -d @1500000000.5 tree/sub/deeper/c.txt && "
          "touch -d @1300000000 tree/sub/deeper && touch -d @1400000000 tree/sub && "
          "touch -d @1100000000 tree",
          root);
    if (before_1970)
      shell("echo old > tree/old.txt && touch -d @-31536000 tree/old.txt && touch -d @1100000000 tree",
            root);
  }

  // Extracts `archive` with ZORV and with `reference` (a command run in an
  // empty directory, ARCHIVE standing for the archive's path), in the same
  // time zone, and compares every time. `whole_seconds`: the reference
  // keeps whole seconds only.
  void expect_same_times(const std::string &archive, const std::string &reference,
                         const std::string &tz) {
    shell("rm -rf out ref && mkdir out ref", root);
    RunOptions options;
    options.tz = tz;
    Outcome run = zorv({"x", archive}, options);
    ASSERT_EQ(run.out.find("erreur"), std::string::npos) << run.out;
    std::string command = reference;
    command.replace(command.find("ARCHIVE"), 7, "'" + archive + "'");
    shell("TZ='" + tz + "' " + command + " 2>/dev/null", path("ref"));
    std::map<std::string, Stamp> want = reference_times(path("ref"));
    std::map<std::string, Stamp> got = zorv_times(work);
    ASSERT_FALSE(want.empty());
    // Only what the archive has an entry for: a directory made on the way
    // keeps the time of its run.
    std::string listed = output_of("bsdtar -tf '" + archive + "'");
    for (const auto &item : want) {
      if (listed.find(item.first + "\n") == std::string::npos &&
          listed.find(item.first + "/\n") == std::string::npos)
        continue;
      SCOPED_TRACE(item.first);
      auto found = got.find(item.first);
      ASSERT_NE(found, got.end());
      EXPECT_EQ(found->second, item.second);
    }
  }
};

// Tar, every GNU tar format, bsdtar's and Python's, against GNU tar's own
// extraction in UTC: pax times with their fractions, base-256 times before
// 1970, octal ones past 2038, and the directories' times set once all their
// files are in (bsdtar's order enters a directory again after its
// subdirectories, as GNU tar's --delay-directory-restore expects).
TEST_F(Dates, TarAsGnuTarExtractsIt) {
  const struct {
    const char *label;
    std::string make; // writes out.tar from tree
    bool before_1970; // the format holds negative times
  } writers[] = {
      {"gnu", "tar --format=gnu -cf out.tar tree", true},
      {"oldgnu", "tar --format=oldgnu -cf out.tar tree", true},
      {"posix", "tar --format=posix -cf out.tar tree", true},
      {"ustar", "tar --format=ustar -cf out.tar tree", false},
      {"v7", "tar --format=v7 -cf out.tar tree", false},
      {"bsdtar", "bsdtar -cf out.tar tree", false},
      {"python pax", "python3 -c \"import tarfile\nwith tarfile.open('out.tar', 'w', "
                     "format=tarfile.PAX_FORMAT) as t: t.add('tree')\"",
       true},
  };
  for (const auto &w : writers) {
    SCOPED_TRACE(w.label);
    shell("rm -rf tree out.tar", root);
    make_tree(w.before_1970);
    shell(w.make + " 2>/dev/null", root);
    expect_same_times(path("out.tar"), "tar --delay-directory-restore -xf ARCHIVE", "UTC");
  }
}

// Zip, against bsdtar's extraction in a time zone with summer time: Info-ZIP
// and bsdtar write the extended timestamp (UTC), Python's zipfile and 7-Zip
// only the DOS date and time (local time) where a forward reader looks.
TEST_F(Dates, ZipAsBsdtarExtractsIt) {
  const std::string paris = "CET-1CEST,M3.5.0,M10.5.0/3";
  const struct {
    const char *label;
    std::string make;
  } writers[] = {
      {"info-zip", "zip -qr out.zip tree"},
      {"bsdtar", "bsdtar --format zip -cf out.zip tree"},
      {"python", "python3 -c \"import zipfile, os\n"
                 "with zipfile.ZipFile('out.zip', 'w') as z:\n"
                 "  for d, _, fs in os.walk('tree'):\n"
                 "    for f in sorted(fs): z.write(os.path.join(d, f))\""},
      {"7-zip", "7zz a -tzip -bd -bso0 out.zip tree"},
  };
  for (const auto &w : writers) {
    SCOPED_TRACE(w.label);
    shell("rm -rf tree out.zip", root);
    make_tree(false);
    shell("TZ='" + paris + "' " + w.make, root);
    expect_same_times(path("out.zip"), "bsdtar -xf ARCHIVE", paris);
  }
}

// Crafted: the extended timestamp beats NTFS's, which beats the DOS date and
// time; a directory entered again by a later entry keeps its entry's time.
TEST_F(Dates, WhichTimeWinsAndDirectoriesEnteredAgain) {
  const uint32_t dos = (2001u - 1980) << 25 | 2u << 21 | 3u << 16 | 4u << 11 | 5u << 5 | 3u;
  const std::string unix_field = le16(0x5455) + le16(5) + "\x01" + le32(1600000000);
  // 2020-09-13 12:26:40.1234567 UTC in 100 ns steps since 1601.
  const uint64_t ntfs = (1600000000ull + 11644473600ull) * 10000000ull + 1234567;
  const std::string ntfs_field =
      le16(0x000A) + le16(32) + le32(0) + le16(1) + le16(24) + le64(ntfs) + le64(0) + le64(0);
  ZipEntry both, only_ntfs, only_dos;
  both.name = "both.txt";
  both.data = "b";
  both.dos_time = dos;
  both.extra = ntfs_field + unix_field;
  only_ntfs = both;
  only_ntfs.name = "ntfs.txt";
  only_ntfs.extra = ntfs_field;
  only_dos = both;
  only_dos.name = "dos.txt";
  only_dos.extra = "";
  RunOptions utc;
  utc.tz = "UTC";
  zorv({"x", archive(zip_of({both, only_ntfs, only_dos}), "a.zip")}, utc);
  EXPECT_EQ(stamp_of(path("out/00000000.FIC")), (Stamp{1600000000, 0}));
  EXPECT_EQ(stamp_of(path("out/00000001.FIC")), (Stamp{1600000000, 123456700}));
  EXPECT_EQ(stamp_of(path("out/00000002.FIC")), (Stamp{981173106, 0})); // 2001-02-03 04:05:06

  // The directory's entry first, then a file in it, one at the top, and the
  // directory entered again: it ends with its entry's time.
  std::string entry = patched(header("d/", '5', octal_size(0)), 136, std::string("01234567012\0", 12));
  shell("rm -rf out && mkdir out", root);
  zorv({"x", archive(entry + file("d/a", "a") + file("top", "t") + file("d/b", "b") + end())});
  EXPECT_EQ(stamp_of(path("out/00000000.DIR")), (Stamp{01234567012LL, 0}));
  // A directory made on the way, with no entry, keeps the time of the run.
  shell("rm -rf out && mkdir out", root);
  zorv({"x", archive(file("e/f", "f") + end())});
  EXPECT_GT(stamp_of(path("out/00000000.DIR")).seconds, 1700000000LL);
}

// A time the file system will not take is no error: the line says Ok.
int refuse_times(int, const struct timespec *) {
  errno = EPERM;
  return -1;
}

using RefusedTimes = InProcess;

TEST_F(RefusedTimes, FileKeepsItsTimeAndSaysOk) {
  calls.futimens = refuse_times;
  std::string out = zorv_here({"x", archive(file("a", "1") + end())});
  EXPECT_EQ(out, banner + "a" + file_ok);
}

// ZORV's own texts in the locale's character set; archive names as they are.
TEST_F(Sandbox, ConsoleInTheLocalesCharacterSet) {
  std::string tar = archive(directory("caf\xc3\xa9/") + file("caf\xc3\xa9/\x82t\x82.txt", "x") + end());
  const std::string cp437_dir = ": Cr\x82" "ation du r\x82pertoire ... Ok.\n";
  const std::string utf8_dir = ": Cr\xc3\xa9" "ation du r\xc3\xa9pertoire ... Ok.\n";
  const struct {
    const char *locale;
    std::string directory_line;
  } cases[] = {
      {"C", cp437_dir},
      {"POSIX", cp437_dir},
      {"unset", cp437_dir},
      {"C.UTF-8", utf8_dir},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.locale);
    shell("rm -rf out && mkdir out", root);
    RunOptions options;
    options.locale = c.locale;
    Outcome run = zorv({"x", tar}, options);
    EXPECT_EQ(run.out, banner + "caf\xc3\xa9\\" + c.directory_line + "caf\xc3\xa9\\\x82t\x82.txt" +
                           file_ok);
    EXPECT_EQ(read_file(path("out/descript.ion")), "00000000.DIR caf\xc3\xa9\\\r\n");
  }
}

} // namespace
} // namespace tartest
