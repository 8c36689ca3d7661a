// The exit status, which scripts, make and DOS batch files go by: every way a
// run ends, with its console and its status. A failure told only on the
// console would let `zorv x a.tgz && rm a.tgz` lose the archive.

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "sandbox.h"
#include "tar_writer.h"

namespace tartest {
namespace {

struct StatusCase {
  const char *label;
  std::vector<std::string> args; // "@" stands for the case's archive
  std::string archive;
  std::string console; // after the banner
  int status;
  std::function<void(const std::string &work)> plant = nullptr; // before the run
  long file_size_limit = -1;
};

void PrintTo(const StatusCase &row, std::ostream *out) { *out << row.label; }

const std::string good = file("a.txt", "0123456789") + end();

// The gzip of `bytes`, cut in half when `cut_short`: its data ends where the
// walk needs more.
std::string gzip_of(const std::string &bytes, bool cut_short) {
  char name[] = "/tmp/zorv-status-XXXXXX";
  if (mkdtemp(name) == nullptr)
    return "";
  std::string dir = name;
  write_file(dir + "/a", bytes);
  std::string gz = output_of("gzip -c '" + dir + "/a'");
  std::system(("rm -rf '" + dir + "'").c_str());
  return cut_short ? gz.substr(0, gz.size() / 2) : gz;
}

const std::vector<StatusCase> &status_cases() {
  static const std::vector<StatusCase> cases = {
      // 0: the whole work done.
      {"usage_asked", {}, "", usage, 0},
      {"extracted", {"x", "@"}, good, "a.txt" + file_ok, 0},
      {"listed", {"d", "@"}, good, "a.txt\n", 0},
      // Kinds ZORV never makes, by design: told, and the run goes on.
      {"unsupported_entries",
       {"x", "@"},
       header("link", '2', octal_size(0)) + file("b", "b") + end(),
       "link" + unsupported + "b" + file_ok,
       0},
      // A listing of a cut tar shows every name there is, and says nothing.
      {"cut_tar_listed",
       {"d", "@"},
       file("one", "1") + file("two", pattern(3000)).substr(0, 512 + 100),
       "one\ntwo\n",
       0},
      // 1: a fault, told.
      {"archive_missing",
       {"x", "missing.tar"},
       "",
       "ZORV erreur : impossible d'ouvrir l'archive (missing.tar) !\n",
       1},
      {"not_an_archive",
       {"x", "@"},
       std::string(600, 't'),
       "ZORV erreur : ce n'est pas une archive tar !\n",
       1},
      {"cut_inside_data",
       {"x", "@"},
       file("one", "1") + file("two", pattern(3000)).substr(0, 512 + 100),
       "one" + file_ok + "two" + file_start + cut_message,
       1},
      {"damaged_compression",
       {"d", "@"},
       gzip_of(file("r", pattern(200000, 5)) + file("s", "s") + end(), true),
       "r\nZORV erreur : archive compress\x82"
       "e endommag\x82"
       "e !\n",
       1},
      {"description_refused",
       {"x", "@"},
       good,
       "a.txt" + file_start + description_message,
       1,
       [](const std::string &work) { mkdir((work + "/descript.ion").c_str(), 0755); }},
      {"file_refused",
       {"x", "@"},
       good,
       "a.txt" + file_start + "ZORV erreur : impossible d'ouvrir le fichier de sortie !\n",
       1,
       // The file counter at its end: no number is left.
       [](const std::string &work) { mkdir((work + "/99999999.FIC").c_str(), 0755); }},
      {"directory_refused",
       {"x", "@"},
       directory("d/") + end(),
       "d\\" + dir_start + "ZORV erreur : Erreur de repertoire !\n",
       1,
       [](const std::string &work) { write_file(work + "/99999999.DIR", "mine"); }},
      {"write_refused",
       {"x", "@"},
       file("big", pattern(100000)) + end(),
       "big" + file_start + write_message,
       1,
       nullptr,
       50000},
      // 2: the call itself is wrong.
      {"one_argument", {"x"}, "", usage, 2},
      {"three_arguments", {"x", "@", "de-trop"}, good, usage, 2},
      {"unknown_command", {"t", "@"}, good, "ZORV erreur: commande inconnue (t) !\n", 2},
  };
  return cases;
}

class ExitStatus : public Sandbox, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(ExitStatus, TellsTheCallerWhatTheConsoleSays) {
  const StatusCase &c = GetParam();
  std::string bytes = archive(c.archive);
  std::vector<std::string> args;
  for (const std::string &arg : c.args)
    args.push_back(arg == "@" ? bytes : arg);
  if (c.plant)
    c.plant(work);
  RunOptions options;
  options.file_size_limit = c.file_size_limit;
  Outcome run = zorv(args, options);
  EXPECT_EQ(run.out, banner + c.console);
  EXPECT_EQ(run.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(Runs, ExitStatus, ::testing::ValuesIn(status_cases()),
                         [](const ::testing::TestParamInfo<StatusCase> &info) {
                           return std::string(info.param.label);
                         });

// The status goes where scripts read it: `zorv x a.tgz && rm a.tgz` keeps
// the archive when the extraction stopped.
TEST_F(Sandbox, ShellKeepsTheArchiveOfAFailedRun) {
  std::string tgz =
      archive(gzip_of(file("a", "1") + file("b", pattern(200000, 5)) + end(), true), "a.tgz");
  shell("'" ZORV_BINARY "' x '" + tgz + "' > /dev/null && rm '" + tgz + "'; true", work);
  EXPECT_EQ(access(tgz.c_str(), F_OK), 0);
}

} // namespace
} // namespace tartest
