// ZORV.COM under DOSBox: the same archives as on the host, all cases in one
// DOSBox start. Its console must be the host's with CR LF line ends, and its
// trees the host's (DOSBox stores names in upper case).

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "dos_cases.h"
#include "fat_image.h"
#include "sandbox.h"
#include "tar_writer.h"

namespace tartest {
namespace {

bool have_dosbox() { return have_tool("dosbox"); }
// A FAT floppy image made by mkfs.fat and read back by mtools.
bool have_fat_tools() { return have_tool("mkfs.fat") && have_tool("mcopy"); }

// Extracted onto the FAT image: nested directories and a file larger than the
// DOS layer's buffers.
std::string fat_archive() {
  return directory("a/") + directory("a/b/") + file("a/b/big.bin", pattern(50001, 6)) +
         file("a/Read Me.txt", "r") + file("top", "t") + end();
}
bool have_com() { return access(ZORV_COM, R_OK) == 0; }

// Runs every case on the host and under one DOSBox start.
class DosBox : public ::testing::TestWithParam<DosCase> {
public:
  // One start serves both suites of this file; its directory goes when the
  // program ends.
  static void SetUpTestSuite() {
    if (!have_dosbox() || !have_com() || !root.empty())
      return;
    char name[] = "/tmp/zorv-dosbox-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root = name;
    std::atexit(remove_scratch);
    std::string host = root + "/host", dos = root + "/dos";
    mkdir(host.c_str(), 0755);
    mkdir(dos.c_str(), 0755);
    std::string batch = stage_dos_cases(host, dos, &host_consoles);
    std::string imgmount;
    if (have_fat_tools()) {
      make_floppy(root + "/fat.img");
      write_file(dos + "/FATX.TAR", fat_archive());
      write_file(host + "/FATX.TAR", fat_archive());
      mkdir((host + "/FATX").c_str(), 0755);
      host_consoles["FATX"] = run_zorv({"x", "../FATX.TAR"}, host + "/FATX").out;
      batch += "A:\r\nC:\\ZORV.COM x C:\\FATX.TAR > C:\\FATX.OUT\r\nC:\r\n";
      imgmount = "-c 'imgmount a \"" + root + "/fat.img\" -t floppy' ";
    }
    // Deeper than a DOS path, from C:\ and from C:\JEUX\NOUVEAU.
    lay_out_deep_runs(dos);
    batch += deep_batch() + path_limit_probe_batch();
    lay_out_many_directories(dos);
    batch += many_directories_batch();
    if (access(ZORV_SMALL_TABLE_COM, R_OK) == 0) {
      lay_out_table_full(dos);
      batch += table_full_batch();
      shell("cp '" ZORV_SMALL_TABLE_COM "' ZORVT.COM", dos);
    }
    // Too little memory: DOSBox's LOADFIX holds all but about 32 KiB, then all
    // but about 72 KiB (of its 632 KiB free). A .TGZ is listed each time, and
    // once more with all the memory back.
    // compress's 192 KiB table does not fit either: the .TAZ is refused at
    // its open too.
    for (const DosCase &c : dos_cases()) {
      if (std::string(c.label) == "GZGNU")
        write_file(dos + "/MEM.TGZ", c.archive);
      if (std::string(c.label) == "COMPRESS")
        write_file(dos + "/MEM.TAZ", c.archive);
    }
    for (const char *held : {"600", "560"})
      batch += std::string("LOADFIX -") + held + "\r\nC:\\ZORV.COM d C:\\MEM.TGZ > C:\\MEM" +
               held + ".OUT\r\n" + errorlevel_batch(std::string("MEM") + held) +
               "C:\\ZORV.COM d C:\\MEM.TAZ > C:\\MEMZ" + held + ".OUT\r\n" +
               errorlevel_batch(std::string("MEMZ") + held) + "LOADFIX -f\r\n";
    batch += "C:\\ZORV.COM d C:\\MEM.TGZ > C:\\MEMBACK.OUT\r\n";
    // 250 KiB held: the table of directories and the inflate's 32 KiB fit
    // beside ZORV.COM, Deflate64's 64 KiB window does not.
    // The table is asked at the first directory, the window at the first
    // file: a directory comes first here, as it does in most zips.
    shell("mkdir -p m/d && seq 1 30000 > m/d/numbers.txt && "
          "7zz a -tzip -mm=Deflate64 -bd -bso0 MEMD64.ZIP m && "
          "7zz a -tzip -mm=Deflate -bd -bso0 MEMDEF.ZIP m && rm -r m && mkdir MEMDEF && "
          "cp MEMDEF.ZIP MEMD64.ZIP '" + dos + "'",
          host);
    host_consoles["MEMDEF"] = run_zorv({"x", "../MEMDEF.ZIP"}, host + "/MEMDEF").out;
    batch += "LOADFIX -250\r\n";
    for (const char *name : {"MEMD64", "MEMDEF"})
      batch += std::string("MD C:\\") + name + "\r\nCD C:\\" + name + "\r\nC:\\ZORV.COM x C:\\" +
               name + ".ZIP > C:\\" + name + ".OUT\r\n" + errorlevel_batch(name) + "CD \\\r\n";
    batch += "LOADFIX -f\r\n";
    batch += help_batch();
    batch += "EXIT\r\n";
    write_file(dos + "/RUN.BAT", batch);
    shell("cp '" ZORV_COM "' ZORV.COM", dos);
    write_file(root + "/dosbox.conf", "[sdl]\noutput=surface\n[dosbox]\nmemsize=16\n"
                                      "[cpu]\ncore=normal\ncycles=max\n"
                                      "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n"
                                      "[autoexec]\n");
    shell("SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME='" + root +
              "' timeout 120 dosbox -conf dosbox.conf -c 'mount c \"" + dos + "\"' " + imgmount +
              "-c 'c:' -c 'RUN.BAT' > dosbox.log 2>&1",
          root);
    if (!imgmount.empty())
      copy_out(root + "/fat.img", "::/", root + "/fat");
  }

  static void remove_scratch() {
    if (!root.empty())
      std::system(("rm -rf '" + root + "'").c_str());
  }

protected:
  void SetUp() override {
    if (!have_dosbox())
      GTEST_SKIP() << "dosbox is not installed (Debian package dosbox)";
    if (!have_com())
      GTEST_SKIP() << "ZORV.COM was not built (g++ -m16 needs Debian package g++-multilib)";
  }

  static std::string read_dos(const std::string &path) { return read_file(root + "/dos/" + path); }

  static std::string root;
  static std::map<std::string, std::string> host_consoles;
};

std::string DosBox::root;
std::map<std::string, std::string> DosBox::host_consoles;

TEST_P(DosBox, SameConsoleAndTreeAsTheHost) {
  std::string label = GetParam().label;
  expect_like_host(read_dos(label + ".OUT"), host_consoles[label], snapshot(root + "/dos/" + label),
                   snapshot(root + "/host/" + label));
  // A batch file's IF ERRORLEVEL sees what the console says.
  EXPECT_EQ(dos_status(read_dos, label), status_told(GetParam().args, host_consoles[label]));
}

INSTANTIATE_TEST_SUITE_P(ZorvCom, DosBox, ::testing::ValuesIn(dos_cases()), case_name);

// On a real FAT file system, as DOS users have it.
TEST_F(DosBox, ExtractsOntoAFatDisk) {
  if (!have_fat_tools())
    GTEST_SKIP() << "mkfs.fat or mcopy is missing (Debian packages dosfstools, mtools)";
  EXPECT_EQ(read_file(root + "/dos/FATX.OUT"), crlf(host_consoles["FATX"]));
  EXPECT_TRUE(same_tree(upper_case_names(snapshot(root + "/host/FATX")), snapshot(root + "/fat")));
  EXPECT_EQ(read_file(root + "/fat/00000000.DIR/00000000.DIR/00000000.FIC"), pattern(50001, 6));
}

TEST_F(DosBox, KnownResults) { expect_known_dos_results(read_dos); }

TEST_F(DosBox, HelpAsDosProgramsGiveIt) { expect_dos_help(read_dos); }

// Less memory than the program's 64 KiB: it says so before touching any;
// enough for the program but not for the inflate's 32 KiB window (nor
// compress's table): the .TGZ (and .TAZ) is refused at its open. DOS goes on
// well after both.
TEST_F(DosBox, TooLittleMemoryIsToldNotACrash) {
  const std::string message = crlf("\nZORV - v0.3b\n\nZORV erreur : m\x82moire insuffisante !\n");
  EXPECT_EQ(read_dos("MEM600.OUT"), message);
  EXPECT_EQ(read_dos("MEM560.OUT"), message);
  EXPECT_EQ(dos_status(read_dos, "MEM600"), 1);
  EXPECT_EQ(dos_status(read_dos, "MEM560"), 1);
  EXPECT_EQ(read_dos("MEMZ560.OUT"), message);
  EXPECT_EQ(dos_status(read_dos, "MEMZ560"), 1);
  EXPECT_EQ(read_dos("MEMBACK.OUT"), crlf(host_consoles["GZLIST"]));
}

// Memory for the inflate's 32 KiB window but not for Deflate64's 64 KiB: a
// deflate zip is read whole, a Deflate64 one stops at its first file with the
// message.
TEST_F(DosBox, TooLittleMemoryForDeflate64) {
  std::string d64 = read_dos("MEMD64.OUT");
  const std::string message = "ZORV erreur : m\x82moire insuffisante !\r\n";
  ASSERT_GE(d64.size(), message.size());
  EXPECT_EQ(d64.substr(d64.size() - message.size()), message);
  EXPECT_NE(d64.find(": Extraction du fichier ...ZORV erreur"), std::string::npos) << d64;
  EXPECT_EQ(dos_status(read_dos, "MEMD64"), 1);
  EXPECT_EQ(read_dos("MEMDEF.OUT"), crlf(host_consoles["MEMDEF"]));
  EXPECT_EQ(dos_status(read_dos, "MEMDEF"), 0);
}

// In the 640 KB DOS gives programs, the table holds over 4,000 directories
// whose levels average 16 bytes.
TEST_F(DosBox, TableHoldsFourThousandDirectories) {
  expect_many_directories(read_dos, snapshot(root + "/dos/MANY"));
}

TEST_F(DosBox, FullTableOfDirectoriesStopsTheWalk) {
  if (access(ZORV_SMALL_TABLE_COM, R_OK) != 0)
    GTEST_SKIP() << "ZORVT.COM was not built";
  expect_table_full(read_dos, snapshot(root + "/dos/TABLE"));
}

// DOSBox holds a directory of 64 characters with a file in it, as FreeDOS
// does, and makes one of 65 too, which FreeDOS refuses: 64 is safe on both.
TEST_F(DosBox, PathLimitOfSixtyFourCharactersHolds) {
  bool sixty_four, sixty_five;
  path_limit_probe_results([](const std::string &dir) { return snapshot(root + "/dos/" + dir); },
                           &sixty_four, &sixty_five);
  EXPECT_TRUE(sixty_four);
  EXPECT_TRUE(sixty_five);
}

// DOSBox would make one level more than FreeDOS and then fail to make a file in
// it; ZORV stops at the same 64 characters on both.
TEST_F(DosBox, DeepTreesLieFlatBeyondThePathLimit) {
  expect_deep_runs(read_dos, [](const std::string &dir) { return snapshot(root + "/dos/" + dir); });
}

} // namespace
} // namespace tartest
