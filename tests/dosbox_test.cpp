// ZORV.COM under DOSBox: the same archives as on the host, all cases in one
// DOSBox start. Its console must be the host's with CR LF line ends, and its
// trees the host's (DOSBox stores names in upper case).

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "sandbox.h"
#include "tar_writer.h"

namespace tartest {
namespace {

using Tree = std::map<std::string, std::string>;

struct DosCase {
  const char *label;             // 8.3: the case's directory, archive and output names
  std::vector<std::string> args; // "@" stands for the case's archive
  std::string archive;
  bool existing_directory_name; // a file 00000000.DIR is there beforehand
};

void PrintTo(const DosCase &row, std::ostream *out) { *out << row.label; }

const std::string ghost_data = file("ghost", "boo") + file("ghost2", "");

std::string example_archive() { return read_file(ZORV_SOURCE_DIR "/examples/exemple.tar"); }

std::vector<DosCase> dos_cases() {
  std::string nested = directory("a/") + directory("a/b/") + file("a/b/c.txt", "c") +
                       file("a/d.txt", "d") + file("e.txt", "e") + directory("f") +
                       file("f/g", "g") + end();
  std::string truncated = file("one", "1") + file("two", pattern(3000, 9)).substr(0, 512 + 1700);
  return {
      {"EXEMPLE", {"x", "@"}, example_archive(), false},
      {"LISTE", {"D", "@"}, example_archive(), false},
      {"NESTED", {"x", "@"}, nested, false},
      {"NESTLIST", {"dir", "@"}, nested, false},
      // Larger than the DOS layer's 16 KiB buffers, and the sizes round a record.
      {"BIGFILE",
       {"x", "@"},
       file("big.bin", pattern(100001, 3)) + file("s513", pattern(513, 4)) + file("s0", "") +
           file("s512", pattern(512, 5)) + end(),
       false},
      {"UNSUPP",
       {"X", "@"},
       header("link", '2', octal_size(0)) + entry("vendor", 'Z', ghost_data) +
           entry("dir/", '5', ghost_data) + file("dir/after", "a") + end(),
       false},
      {"TRUNCD", {"x", "@"}, truncated, false},
      {"TRUNCL", {"d", "@"}, truncated, false},
      {"TRUNCH", {"x", "@"}, file("one", "1") + file("two", "2").substr(0, 200), false},
      {"MISSING", {"x", "NOPE.TAR"}, "", false},
      {"BADCMD", {"-x", "@"}, file("one", "1") + end(), false},
      {"USAGE", {}, "", false},
      {"EXISTS", {"x", "@"}, directory("d/") + file("d/x", "x") + end(), true},
      {"CONTROL",
       {"x", "@"},
       file("evil\n00000001.FIC forged\x1b[1m", "e") + file("caf\x82\xe9", "c") + end(),
       false},
  };
}

std::string crlf(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += '\r';
    out += c;
  }
  return out;
}

Tree upper_case_names(const Tree &tree) {
  Tree out;
  for (const auto &item : tree) {
    std::string name = item.first;
    for (char &c : name)
      if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
    out[name] = item.second;
  }
  return out;
}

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
  static void SetUpTestSuite() {
    if (!have_dosbox() || !have_com())
      return;
    char name[] = "/tmp/zorv-dosbox-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    root = name;
    std::string host = root + "/host", dos = root + "/dos";
    mkdir(host.c_str(), 0755);
    mkdir(dos.c_str(), 0755);
    std::string batch;
    for (const DosCase &c : dos_cases()) {
      std::string label = c.label;
      for (const std::string &side : {host, dos}) {
        mkdir((side + "/" + label).c_str(), 0755);
        if (!c.archive.empty())
          write_file(side + "/" + label + ".TAR", c.archive);
        if (c.existing_directory_name)
          write_file(side + "/" + label + "/00000000.DIR", "mine");
      }
      std::vector<std::string> host_args;
      std::string dos_line = "C:\\ZORV.COM";
      for (const std::string &arg : c.args) {
        host_args.push_back(arg == "@" ? "../" + label + ".TAR" : arg);
        dos_line += " " + (arg == "@" ? "C:\\" + label + ".TAR" : arg);
      }
      host_consoles[label] = run_zorv(host_args, host + "/" + label).out;
      batch += "CD \\" + label + "\r\n" + dos_line + " > C:\\" + label + ".OUT\r\nCD \\\r\n";
    }
    std::string imgmount;
    if (have_fat_tools()) {
      shell("mkfs.fat -C fat.img 1440 > /dev/null", root);
      write_file(dos + "/FATX.TAR", fat_archive());
      write_file(host + "/FATX.TAR", fat_archive());
      mkdir((host + "/FATX").c_str(), 0755);
      host_consoles["FATX"] = run_zorv({"x", "../FATX.TAR"}, host + "/FATX").out;
      batch += "A:\r\nC:\\ZORV.COM x C:\\FATX.TAR > C:\\FATX.OUT\r\nC:\r\n";
      imgmount = "-c 'imgmount a \"" + root + "/fat.img\" -t floppy' ";
    }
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
      shell("mkdir fat && MTOOLS_SKIP_CHECK=1 mcopy -s -n -i fat.img '::*' fat/", root);
  }

  static void TearDownTestSuite() {
    if (!root.empty())
      std::system(("rm -rf '" + root + "'").c_str());
    root.clear();
  }

protected:
  void SetUp() override {
    if (!have_dosbox())
      GTEST_SKIP() << "dosbox is not installed (Debian package dosbox)";
    if (!have_com())
      GTEST_SKIP() << "ZORV.COM was not built (g++ -m16 needs Debian package g++-multilib)";
  }

  static std::string root;
  static std::map<std::string, std::string> host_consoles;
};

std::string DosBox::root;
std::map<std::string, std::string> DosBox::host_consoles;

TEST_P(DosBox, SameConsoleAndTreeAsTheHost) {
  std::string label = GetParam().label;
  std::string dos_console = read_file(root + "/dos/" + label + ".OUT");
  ASSERT_FALSE(dos_console.empty()) << "ZORV.COM did not run";
  EXPECT_EQ(dos_console, crlf(host_consoles[label]));
  EXPECT_TRUE(same_tree(upper_case_names(snapshot(root + "/host/" + label)),
                        snapshot(root + "/dos/" + label)));
}

INSTANTIATE_TEST_SUITE_P(ZorvCom, DosBox, ::testing::ValuesIn(dos_cases()),
                         [](const ::testing::TestParamInfo<DosCase> &info) {
                           return std::string(info.param.label);
                         });

// On a real FAT file system, as DOS users have it.
TEST_F(DosBox, ExtractsOntoAFatDisk) {
  if (!have_fat_tools())
    GTEST_SKIP() << "mkfs.fat or mcopy is missing (Debian packages dosfstools, mtools)";
  EXPECT_EQ(read_file(root + "/dos/FATX.OUT"), crlf(host_consoles["FATX"]));
  EXPECT_TRUE(same_tree(upper_case_names(snapshot(root + "/host/FATX")), snapshot(root + "/fat")));
  EXPECT_EQ(read_file(root + "/fat/00000000.DIR/00000000.DIR/00000000.FIC"), pattern(50001, 6));
}

// A few results stated outright, so that a fault shared by both builds shows too.
TEST_F(DosBox, ExpectedBytes) {
  std::string banner_dos = "\r\nZORV - v0.3b\r\n\r\n";
  EXPECT_EQ(read_file(root + "/dos/MISSING.OUT"),
            banner_dos + "ZORV erreur : impossible d'ouvrir l'archive (NOPE.TAR) !\r\n");
  EXPECT_EQ(read_file(root + "/dos/BADCMD.OUT"),
            banner_dos + "ZORV erreur: commande inconnue (-x) !\r\n");
  EXPECT_EQ(read_file(root + "/dos/EXISTS.OUT"),
            banner_dos + "d\\: Cr\x82"
                         "ation du r\x82pertoire ...ZORV erreur : Erreur de repertoire !\r\n");
  EXPECT_EQ(read_file(root + "/dos/EXISTS/DESCRIPT.ION"), "00000000.DIR d\\\r\n");
  EXPECT_EQ(read_file(root + "/dos/BIGFILE/00000000.FIC"), pattern(100001, 3));
  EXPECT_EQ(read_file(root + "/dos/TRUNCD/00000001.FIC"), pattern(1700, 9));
  EXPECT_EQ(read_file(root + "/dos/CONTROL/DESCRIPT.ION"),
            "00000000.FIC evil?00000001.FIC forged?[1m\r\n00000001.FIC caf\x82\xe9\r\n");
}

} // namespace
} // namespace tartest
