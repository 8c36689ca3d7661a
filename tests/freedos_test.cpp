// ZORV.COM on a real DOS kernel: FreeDOS, booted by QEMU from a copy of its
// floppy, with a FAT16 hard disk image as C: that holds ZORV.COM, 4DOS, the
// archives and one batch file. Every case runs in one boot; the batch ends QEMU
// from DOS and mtools reads the disks back. Unlike DOSBox, the kernel keeps file
// attributes, limits the length of the current directory's path, and writes to
// a real FAT that can fill up.

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <iostream>

#include "dos_cases.h"
#include "fat_image.h"
#include "sandbox.h"
#include "tar_writer.h"
#include "zip_writer.h"

namespace tartest {
namespace {

const std::string lab = ZORV_DOS_LAB;

// What the suite needs, or why it cannot run.
std::string missing_piece() {
  for (const char *tool : {"qemu-system-i386", "mcopy", "mattrib", "mkfs.fat", "fsck.fat"})
    if (!have_tool(tool))
      return std::string(tool) +
             " is not installed (Debian packages qemu-system-x86, mtools, dosfstools)";
  for (const char *fixture : {"FREEDOS.IMG", "4DOS.COM"})
    if (access((lab + "/" + fixture).c_str(), R_OK) != 0)
      return lab + "/" + fixture + " is missing (the DOS lab fixtures)";
  if (access(ZORV_COM, R_OK) != 0)
    return "ZORV.COM was not built (g++ -m16 needs Debian package g++-multilib)";
  return "";
}

// mov al,10h / out 0F4h,al / int 20h: QEMU's isa-debug-exit device then ends
// QEMU with status (10h << 1) | 1, which none of QEMU's own failures gives.
const std::string exit_program = "\xB0\x10\xE6\xF4\xCD\x20";
const int exit_status_from_dos = 33;

// Three small files, then one larger than the room left on the disk.
std::string full_archive() {
  return file("small0", pattern(1000, 30)) + file("small1", pattern(1000, 31)) +
         file("small2", pattern(1000, 32)) + file("big.bin", pattern(100000, 33)) +
         file("never", "n") + end();
}
const long room_on_full_disk = 40 * 1024;

// The 4DOS listings taken in the boot: the case directories, recursively.
const char *const four_dos_cases[] = {"EXEMPLE", "NESTED", "GNUTAR", "TWICE", "BESIDE"};

// A file whose header holds the Unix time `seconds` (octal).
std::string dated_file(const std::string &name, const std::string &data, long long seconds) {
  char field[13];
  std::snprintf(field, sizeof field, "%011llo", seconds);
  std::string entry = file(name, data);
  return patched(entry.substr(0, 512), 136, std::string(field, 12)) + entry.substr(512);
}

// Unix times in a tar, and the FAT times they become (UTC, two-second steps,
// from 1980 on); dates past 2100-02-28 are left out: mtools reads them a day
// late.
const struct {
  const char *name;
  long long seconds;
  long long fat; // as a Unix time
} tar_dates[] = {
    {"odd.txt", 1234567891, 1234567890},
    {"1973.txt", 100000000, 315532800},
    {"2096.txt", 4000000000LL, 4000000000LL},
};

std::string dates_tar() {
  std::string bytes;
  for (const auto &d : tar_dates)
    bytes += dated_file(d.name, d.name, d.seconds);
  return bytes + end();
}

// A zip's DOS date and time go to FAT as they stand: 2001-02-03 04:05:06,
// whatever its extended timestamp says.
std::string dates_zip() {
  ZipEntry entry;
  entry.name = "dos.txt";
  entry.data = "dos";
  entry.dos_time = (2001u - 1980) << 25 | 2u << 21 | 3u << 16 | 4u << 11 | 5u << 5 | 3u;
  entry.extra = le16(0x5455) + le16(5) + "\x01" + le32(1600000000);
  return zip_of({entry});
}

class FreeDos : public ::testing::TestWithParam<DosCase> {
public:
  // The boot serves both suites of this file (the case table and the rest):
  // it runs once, and its directory goes when the program ends.
  static void SetUpTestSuite() {
    if (!missing_piece().empty() || !root.empty())
      return;
    char name[] = "/tmp/zorv-freedos-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root = name;
    std::atexit(remove_scratch);
    std::cout << "Scratch directory: " << root << "\n";
    std::string host = root + "/host", dos = root + "/dos";
    mkdir(host.c_str(), 0755);
    mkdir(dos.c_str(), 0755);
    std::string batch = "@ECHO OFF\r\n" + stage_dos_cases(host, dos, &host_consoles);
    for (const char *label : four_dos_cases)
      batch +=
          "C:\\4DOS.COM /C DIR /A /S C:\\" + std::string(label) + " > C:\\" + label + ".4DS\r\n";
    // The README shows this one.
    batch += "C:\\4DOS.COM /C DIR /A C:\\EXEMPLE\\00000000.DIR\\00000000.DIR > C:\\README.4DA\r\n";
    // Deeper than a DOS path: from C:\ and from C:\JEUX\NOUVEAU, what 4DOS
    // shows of the second, and of its flattened level for the README.
    lay_out_deep_runs(dos);
    batch += deep_batch() + path_limit_probe_batch();
    batch += "C:\\4DOS.COM /C DIR /A /S C:\\JEUX\\NOUVEAU > C:\\DEEPJEUX.4DS\r\n";
    batch += "C:\\4DOS.COM /C DIR /A C:\\JEUX\\NOUVEAU\\00000000.DIR\\00000000.DIR\\00000000.DIR"
             " > C:\\README.4DD\r\n";
    // A real-sized bsdtar archive, and the table of directories full.
    lay_out_commons(dos);
    batch += commons_batch();
    // What DOS has free for a program: ZORV.COM's 64 KiB and its table.
    batch += "C:\\4DOS.COM /C MEMORY > C:\\MEMORY.4DM\r\n";
    if (access(ZORV_SMALL_TABLE_COM, R_OK) == 0) {
      lay_out_table_full(dos);
      batch += table_full_batch();
      shell("cp '" ZORV_SMALL_TABLE_COM "' ZORVT.COM", dos);
    }
    // File dates: a tar's and a zip's, read back from the FAT below.
    write_file(dos + "/DATES.TAR", dates_tar());
    write_file(dos + "/DATES.ZIP", dates_zip());
    batch += "MD C:\\DATEST\r\nCD C:\\DATEST\r\nC:\\ZORV.COM x C:\\DATES.TAR > C:\\DATEST.OUT\r\n"
             "MD C:\\DATESZ\r\nCD C:\\DATESZ\r\nC:\\ZORV.COM x C:\\DATES.ZIP > C:\\DATESZ.OUT\r\n"
             "CD \\\r\n";
    write_file(dos + "/FULL.TAR", full_archive());
    batch += "B:\r\nC:\\ZORV.COM x C:\\FULL.TAR > C:\\FULL.OUT\r\n" + errorlevel_batch("FULL") +
             "C:\r\n";
    // D: full but for the end of DESCRIPT.ION's last cluster: the first line
    // does not fit. Then, room made, a second run in the same directory.
    write_file(dos + "/DESCFUL1.TAR", file("chapitre un.txt", "1") + end());
    write_file(dos + "/DESCFUL2.TAR", directory("Chapitres/") + file("Chapitres/Un.txt", "u") + end());
    batch += "D:\r\nC:\\ZORV.COM x C:\\DESCFUL1.TAR > C:\\DESCFUL1.OUT\r\n" +
             errorlevel_batch("DESCFUL1") +
             "DEL D:\\FILLER.BIN\r\nC:\\ZORV.COM x C:\\DESCFUL2.TAR > C:\\DESCFUL2.OUT\r\n" +
             errorlevel_batch("DESCFUL2") + "C:\r\n";
    batch += help_batch();
    batch += "C:\\EXIT.COM\r\n";
    write_file(dos + "/RUN.BAT", batch);
    write_file(dos + "/EXIT.COM", exit_program);
    shell("cp '" ZORV_COM "' ZORV.COM && cp '" + lab + "/4DOS.COM' 4DOS.COM", dos);

    disk = make_hard_disk(root + "/c.img");
    copy_into(disk, dos);
    // B: is a floppy with only `room_on_full_disk` bytes left.
    full_disk = make_floppy(root + "/b.img");
    mkdir((root + "/filler").c_str(), 0755);
    shell("head -c " + std::to_string(free_bytes(full_disk) - room_on_full_disk) +
              " /dev/urandom > filler/FILLER.BIN",
          root);
    filler = read_file(root + "/filler/FILLER.BIN");
    copy_into(full_disk, root + "/filler");
    // D: holds a description file 10 bytes short of whole clusters, and a
    // filler that takes every other byte.
    description_disk = make_hard_disk(root + "/d.img");
    long cluster = cluster_bytes(description_disk);
    earlier_lines = "AUTRE.TXT " + std::string(static_cast<std::size_t>(cluster - 22), 'a') + "\r\n";
    mkdir((root + "/d").c_str(), 0755);
    write_file(root + "/d/DESCRIPT.ION", earlier_lines);
    copy_into(description_disk, root + "/d");
    shell("rm d/DESCRIPT.ION && head -c " + std::to_string(free_bytes(description_disk)) +
              " /dev/zero > d/FILLER.BIN",
          root);
    copy_into(description_disk, root + "/d");
    // FreeDOS asks for the date only when there is no AUTOEXEC.BAT; this one runs
    // the cases (CALL, or the batch would never come back).
    shell("cp '" + lab + "/FREEDOS.IMG' a.img && chmod u+w a.img", root);
    write_file(root + "/AUTOEXEC.BAT", "@ECHO OFF\r\nC:\r\nCALL C:\\RUN.BAT\r\n");
    shell("MTOOLS_SKIP_CHECK=1 mcopy -o -i a.img AUTOEXEC.BAT ::AUTOEXEC.BAT", root);

    auto start = std::chrono::steady_clock::now();
    int status = std::system(("cd '" + root +
                              "' && timeout 420 qemu-system-i386 -display none -monitor none "
                              "-serial none -no-reboot -m 16 "
                              "-drive file=a.img,format=raw,if=floppy,index=0 "
                              "-drive file=b.img,format=raw,if=floppy,index=1 "
                              "-drive file=c.img,format=raw,if=ide,index=0 "
                              "-drive file=d.img,format=raw,if=ide,index=1 -boot a "
                              "-device isa-debug-exit,iobase=0xf4,iosize=0x04 > qemu.log 2>&1")
                                 .c_str());
    boot_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    qemu_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::cout << "FreeDOS boot, " << dos_cases().size() + 3 << " extractions and listings, "
              << sizeof four_dos_cases / sizeof four_dos_cases[0] + 3
              << " 4DOS listings: " << boot_seconds << " s\n";
    copy_out(disk, "::/", root + "/back");
    copy_out(full_disk, "::/", root + "/backb");
    copy_out(description_disk, "::/", root + "/backd");
  }

  // ZORV_KEEP_SCRATCH=1 keeps the disks and consoles for a look.
  static void remove_scratch() {
    if (!root.empty() && std::getenv("ZORV_KEEP_SCRATCH") == nullptr)
      std::system(("rm -rf '" + root + "'").c_str());
  }

protected:
  void SetUp() override {
    std::string missing = missing_piece();
    if (!missing.empty())
      GTEST_SKIP() << missing;
    ASSERT_EQ(qemu_status, exit_status_from_dos)
        << "QEMU did not end from DOS: " << read_file(root + "/qemu.log");
  }

  static std::string back(const std::string &path) { return read_file(root + "/back/" + path); }

  static std::string root, disk, full_disk, filler, description_disk, earlier_lines;
  static std::map<std::string, std::string> host_consoles;
  static int qemu_status;
  static double boot_seconds;
};

std::string FreeDos::root, FreeDos::disk, FreeDos::full_disk, FreeDos::filler;
std::string FreeDos::description_disk, FreeDos::earlier_lines;
std::map<std::string, std::string> FreeDos::host_consoles;
int FreeDos::qemu_status = -1;
double FreeDos::boot_seconds;

TEST_P(FreeDos, SameConsoleAndTreeAsTheHost) {
  std::string label = GetParam().label;
  expect_like_host(back(label + ".OUT"), host_consoles[label], snapshot(root + "/back/" + label),
                   snapshot(root + "/host/" + label));
  // A batch file's IF ERRORLEVEL sees what the console says.
  EXPECT_EQ(dos_status(back, label), status_told(GetParam().args, host_consoles[label]));
}

INSTANTIATE_TEST_SUITE_P(ZorvCom, FreeDos, ::testing::ValuesIn(dos_cases()), case_name);

TEST_F(FreeDos, KnownResults) { expect_known_dos_results(back); }

TEST_F(FreeDos, HelpAsDosProgramsGiveIt) { expect_dos_help(back); }

// bsdtar writes a directory's subdirectories before their contents: every one
// of the 713 files still lands where its path says.
TEST_F(FreeDos, SourceReleasePackedByBsdtar) {
  expect_commons(back, snapshot(root + "/back/X"));
}

// On the 640 KB machine, DOS has room for all that ZORV.COM ever asks: the
// program (64 KiB), the inflate's window (32 KiB), the whole table of
// directories (192 KiB, over 4,000 directories whose levels average 16 bytes;
// DOSBox runs that archive) and its two transfer blocks (2 x 65,024 bytes).
TEST_F(FreeDos, RoomForEverythingZorvAsks) {
  std::string memory = back("MEMORY.4DM");
  // "654,336 bytes total DOS RAM", then "478,288 bytes free", with 4DOS
  // itself loaded on top of the shell.
  std::size_t total = memory.find("bytes total DOS RAM");
  ASSERT_NE(total, std::string::npos) << memory;
  std::size_t at = memory.find("bytes free", total);
  ASSERT_NE(at, std::string::npos) << memory;
  std::size_t start = memory.rfind('\n', at) + 1;
  std::string digits;
  for (std::size_t i = start; i < at; i++)
    if (std::isdigit(static_cast<unsigned char>(memory[i])))
      digits += memory[i];
  EXPECT_GE(std::stoul(digits), (64u + 32u + 192u) * 1024u + 2u * 65024u);
}

TEST_F(FreeDos, FullTableOfDirectoriesStopsTheWalk) {
  if (access(ZORV_SMALL_TABLE_COM, R_OK) != 0)
    GTEST_SKIP() << "ZORVT.COM was not built";
  expect_table_full(back, snapshot(root + "/back/TABLE"));
}

// The kernel keeps the attribute byte: every description file is hidden and
// nothing else (0x02), and no extracted file is hidden.
TEST_F(FreeDos, DescriptionFilesHiddenAndNothingElse) {
  int descriptions = 0;
  for (const auto &item : attributes(disk, "::/")) {
    SCOPED_TRACE(item.first);
    const std::string &path = item.first;
    if (path == "DESCDIR/DESCRIPT.ION") {
      EXPECT_EQ(item.second, "") << "the directory planted where the file goes, untouched";
    } else if (path.size() >= 12 && path.compare(path.size() - 12, 12, "DESCRIPT.ION") == 0) {
      EXPECT_EQ(item.second, "H");
      descriptions++;
    } else if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".FIC") == 0) {
      EXPECT_EQ(item.second.find('H'), std::string::npos);
    }
  }
  EXPECT_GT(descriptions, 10);
}

// One line of 4DOS's DIR: the name, the size or <DIR>, the date, the time, and
// the description after one space:
//   "00000000.fic       27  12-16-26  19:10 LISEZMOI.TXT"
bool parse_dir_line(const std::string &line, std::string *short_name, std::string *description) {
  if (line.size() < 13 || line[8] != '.' || line.find_first_not_of("0123456789") != 8)
    return false;
  std::size_t at = 12;
  for (int field = 0; field < 3; field++) {
    at = line.find_first_not_of(' ', at);
    at = at == std::string::npos ? line.size() : line.find(' ', at);
    if (at == std::string::npos)
      return false;
  }
  *short_name = line.substr(0, 12);
  for (char &c : *short_name)
    c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  *description = at + 1 <= line.size() ? line.substr(at + 1) : "";
  return true;
}

// What a `4DOS /C DIR /A /S` listing of `dos_dir` (C:\LABEL) shows: directory
// ("" for dos_dir itself, else "00000000.DIR/") -> short name -> description.
std::map<std::string, std::map<std::string, std::string>>
four_dos_shows(const std::string &listing, const std::string &dos_dir) {
  std::string heading = " Directory of  c:" + dos_dir + "\\";
  for (std::size_t i = heading.find(':'); i < heading.size(); i++)
    heading[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(heading[i])));
  std::map<std::string, std::map<std::string, std::string>> shown;
  std::string dir;
  std::size_t at = 0;
  for (std::size_t end; (end = listing.find("\r\n", at)) != std::string::npos; at = end + 2) {
    std::string line = listing.substr(at, end - at);
    if (line.compare(0, heading.size(), heading) == 0) {
      // " Directory of  c:\nested\00000000.dir\*.*" -> "00000000.DIR/"
      dir = line.substr(heading.size(), line.size() - heading.size() - 3);
      for (char &c : dir)
        c = static_cast<char>(c == '\\' ? '/' : c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      continue;
    }
    std::string short_name, description;
    if (parse_dir_line(line, &short_name, &description))
      shown[dir][short_name] = description;
  }
  return shown;
}

// 4DOS, the program the description files are for, shows every numbered name
// with its long name beside it, at every level.
TEST_F(FreeDos, FourDosShowsEveryLongName) {
  for (const char *label : four_dos_cases) {
    SCOPED_TRACE(label);
    std::string listing = back(std::string(label) + ".4DS");
    ASSERT_FALSE(listing.empty());
    EXPECT_EQ(four_dos_shows(listing, "\\" + std::string(label)),
              descriptions_of(snapshot(root + "/host/" + label)));
  }
}

// Where the tree went deeper than DOS paths reach, 4DOS shows the rest of each
// path beside the numbered names of the deepest level.
TEST_F(FreeDos, FourDosShowsTheLongPathsOfAFlattenedLevel) {
  std::string listing = back("DEEPJEUX.4DS");
  ASSERT_FALSE(listing.empty());
  auto shown = four_dos_shows(listing, "\\JEUX\\NOUVEAU");
  EXPECT_EQ(shown, descriptions_of(snapshot(root + "/back/JEUX/NOUVEAU")));
  EXPECT_EQ(shown["00000000.DIR/00000000.DIR/00000000.DIR/"]["00000006.FIC"],
            "java\\org\\exemple\\app\\util\\deep\\f9.txt");
  std::cout << back("README.4DD");
}

TEST_F(FreeDos, DisksStayClean) {
  std::string report;
  EXPECT_TRUE(fat_is_clean(disk, &report)) << report;
  EXPECT_TRUE(fat_is_clean(full_disk, &report)) << report;
  EXPECT_TRUE(fat_is_clean(description_disk, &report)) << report;
}

// Deeper than a DOS path: as many levels as the kernel holds are made, the
// rest lies whole in the deepest of them, and the walk climbs back out for the
// entries higher up.
TEST_F(FreeDos, DeepTreesLieFlatBeyondThePathLimit) {
  expect_deep_runs(back, [](const std::string &dir) { return snapshot(root + "/back/" + dir); });
}

// The figure the walk goes by: a directory whose path after the drive letter
// is 64 characters long is made and holds a file; one of 65 is refused.
TEST_F(FreeDos, PathLimitIsSixtyFourCharacters) {
  bool sixty_four, sixty_five;
  path_limit_probe_results([](const std::string &dir) { return snapshot(root + "/back/" + dir); },
                           &sixty_four, &sixty_five);
  EXPECT_TRUE(sixty_four);
  EXPECT_FALSE(sixty_five);
}

// A disk that fills up inside a file: that file keeps what fit, the walk stops
// with the message, and nothing that was on the disk before is touched.
// The dates FreeDOS keeps in the FAT (int 21h 5701h on the handle before its
// close), read back by mtools as UTC.
TEST_F(FreeDos, FileDatesInTheFat) {
  std::string dir = root + "/dates";
  shell("mkdir -p '" + dir + "'", "/");
  shell("TZ=UTC MTOOLS_SKIP_CHECK=1 mcopy -s -n -m -i '" + disk + "' ::/DATEST ::/DATESZ .", dir);
  auto seconds = [](const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_mtime) : -1LL;
  };
  for (std::size_t i = 0; i < sizeof tar_dates / sizeof tar_dates[0]; i++) {
    SCOPED_TRACE(tar_dates[i].name);
    char short_name[16];
    std::snprintf(short_name, sizeof short_name, "%08zu.FIC", i);
    EXPECT_EQ(seconds(dir + "/DATEST/" + short_name), tar_dates[i].fat);
  }
  EXPECT_EQ(seconds(dir + "/DATESZ/00000000.FIC"), 981173106LL);
  EXPECT_EQ(back("DATEST.OUT").find("erreur"), std::string::npos);
}

TEST_F(FreeDos, FullDiskKeepsWhatFit) {
  std::string console = read_file(root + "/back/FULL.OUT");
  EXPECT_EQ(console,
            "\r\nZORV - v0.3b\r\n\r\n" + crlf("small0" + file_ok + "small1" + file_ok + "small2" +
                                              file_ok + "big.bin" + file_start + write_message));
  Tree got = snapshot(root + "/backb");
  std::string big = got["00000003.FIC"].substr(2);
  EXPECT_GT(big.size(), 0u);
  EXPECT_LT(big.size(), 100000u);
  EXPECT_EQ(big, pattern(100000, 33).substr(0, big.size())) << "the bytes that fit, unchanged";
  got.erase("00000003.FIC");
  EXPECT_TRUE(same_tree({{"FILLER.BIN", F(filler)},
                         {"00000000.FIC", F(pattern(1000, 30))},
                         {"00000001.FIC", F(pattern(1000, 31))},
                         {"00000002.FIC", F(pattern(1000, 32))},
                         {"DESCRIPT.ION", F("00000000.FIC small0\r\n00000001.FIC small1\r\n"
                                            "00000002.FIC small2\r\n00000003.FIC big.bin\r\n")}},
                        got));
  EXPECT_EQ(free_bytes(full_disk), 0);
  EXPECT_EQ(dos_status(back, "FULL"), 1);
  std::cout << "On the full disk, big.bin kept " << big.size() << " of 100000 bytes\n";
}

// The disk fills inside DESCRIPT.ION: the line that did not fit leaves
// nothing of itself, so the next run, once there is room, writes a line of
// its own that 4DOS reads, not the end of a torn one.
TEST_F(FreeDos, FullDiskLeavesNoTornDescriptionLine) {
  EXPECT_EQ(back("DESCFUL1.OUT"),
            crlf(banner + "chapitre un.txt" + file_start + description_message));
  EXPECT_EQ(dos_status(back, "DESCFUL1"), 1);
  EXPECT_EQ(back("DESCFUL2.OUT"), crlf(banner + "Chapitres\\" + dir_ok + "Chapitres\\Un.txt" + file_ok));
  EXPECT_EQ(dos_status(back, "DESCFUL2"), 0);
  EXPECT_TRUE(same_tree({{"DESCRIPT.ION", F(earlier_lines + "00000000.DIR Chapitres\\\r\n")},
                         {"00000000.DIR", "D"},
                         {"00000000.DIR/00000000.FIC", F("u")},
                         {"00000000.DIR/DESCRIPT.ION", F("00000000.FIC Un.txt\r\n")}},
                        snapshot(root + "/backd")));
  EXPECT_EQ(attributes(description_disk, "::/")["DESCRIPT.ION"], "H");
}

} // namespace
} // namespace tartest
