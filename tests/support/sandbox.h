#ifndef ZORV_TESTS_SANDBOX_H
#define ZORV_TESTS_SANDBOX_H

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace tartest {

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &bytes);

// What a run of the program left: its standard output and error, and how it
// ended (the exit status, or 128 and the signal that stopped it).
struct Outcome {
  std::string out;
  std::string err;
  int status = -1;
};

// How standard input reaches the program.
enum class Feed {
  path,   // the file stdin_path, or /dev/null
  whole,  // a pipe from a writer process that writes stdin_bytes in one go
  uneven, // the same in small pieces of uneven sizes, with pauses between them
  small,  // the same in pieces of 17 bytes, a pause after each
};

// Options for one run of the built program.
struct RunOptions {
  std::string stdin_path;    // empty: no standard input
  long file_size_limit = -1; // RLIMIT_FSIZE in bytes, SIGXFSZ ignored; -1: none
  long memory_limit = -1;    // RLIMIT_AS in bytes; -1: none
  long open_files_limit = -1; // RLIMIT_NOFILE; -1: none
  // The locale of the built zorv: LC_ALL, so that the console's bytes are
  // known (C: code page 437); "unset" runs it without any locale variable;
  // "" leaves the environment as it is (Wine needs its LANG).
  std::string locale = "C";
  std::string tz;            // TZ for the run; empty: as the test's
  Feed feed = Feed::path;
  std::string stdin_bytes;   // what the writer process sends, then it closes the pipe
  // The program to run, and its first arguments, looked up on the PATH; empty
  // for the built zorv. Under Wine: {"wine", "ZORV.EXE"}.
  std::vector<std::string> program;
};

// The exit status that the console of a run with `args` tells: 0 for a
// whole run (and for the usage asked with no argument), 1 after a
// "ZORV erreur" message, 2 for a wrong call (the usage, an unknown command).
// The console may be the host's, DOS's (CR LF) or Windows's. A lone argument
// that the build `answered` (its help and version) is a whole run too.
inline const std::vector<std::string> host_switches = {"--help", "--version"};
inline const std::vector<std::string> windows_switches = {"--help", "/?", "--version"};
int status_told(const std::vector<std::string> &args, const std::string &console,
                const std::vector<std::string> &answered = host_switches);

// Runs the built zorv with `args` in directory `cwd`; a run that ended by
// itself must have the exit status its console tells.
Outcome run_zorv(const std::vector<std::string> &args, const std::string &cwd,
                 const RunOptions &options = RunOptions());

// Runs a shell command in `cwd`; fails the test when it does not exit 0.
void shell(const std::string &command, const std::string &cwd);

// Every path below `root` with what it is: "D" for a directory, "L -> target" for
// a link, "P" for a FIFO, "F " and the bytes for a file. Paths are relative,
// '/'-separated.
std::map<std::string, std::string> snapshot(const std::string &root);

// A readable difference of two snapshots, empty when they are equal.
std::string tree_diff(const std::map<std::string, std::string> &want,
                      const std::map<std::string, std::string> &got);

// Passes when the two snapshots are equal, and names every difference if not.
::testing::AssertionResult same_tree(const std::map<std::string, std::string> &want,
                                     const std::map<std::string, std::string> &got);

// The banner that starts every run's output on the host.
extern const std::string banner;

// The console texts that complete an entry's line, after its name. Defined here,
// inline, so that they are made before the case tables of the files that use them.
inline const std::string file_start = ": Extraction du fichier ...";
inline const std::string file_ok = file_start + "  Ok.\n";
inline const std::string dir_start = ": Cr\x82"
                                     "ation du r\x82pertoire ...";
inline const std::string dir_ok = dir_start + " Ok.\n";
inline const std::string unsupported = ": *** Type de fichier non support\x82 !\n";

// The usage text, after the banner.
inline const std::string usage = "Syntaxe :\n\n"
                                 "   ZORV d fichier.tar\n"
                                 "     pour lister le r\x82pertoire de l'archive.\n\n"
                                 "   ZORV x fichier.tar\n"
                                 "     pour extraire l'archive en pla\x87"
                                 "ant les\n"
                                 "     noms longs au format des descriptions 4DOS.\n\n";

// The messages that end an extraction's line where it stops.
inline const std::string cut_message = "ZORV erreur : archive tronqu\x82"
                                       "e !\n";
inline const std::string write_message = "ZORV erreur : \x82"
                                         "criture impossible (disque plein ?) !\n";
inline const std::string description_message = "ZORV erreur : impossible d'\x82"
                                               "crire descript.ion !\n";
inline const std::string memory_message = "ZORV erreur : m\x82"
                                          "moire insuffisante !\n";

// A file's content as snapshot() shows it.
inline std::string F(const std::string &bytes) { return "F " + bytes; }

// Runs a shell command and returns what it wrote on standard output and
// error; `status`, when given, receives its exit status (-1 if it did not exit).
std::string output_of(const std::string &command, int *status = nullptr);

// Whether a command is on the PATH.
bool have_tool(const std::string &tool);

// A fresh temporary directory per test, removed afterwards: `work` for the
// program, `path(...)` for names in it. The process's own directory is kept.
class Sandbox : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  std::string path(const std::string &name) const { return root + "/" + name; }
  // Writes `bytes` as an archive in the sandbox and returns its path.
  std::string archive(const std::string &bytes, const std::string &name = "a.tar");
  Outcome zorv(const std::vector<std::string> &args, const RunOptions &options = RunOptions()) {
    return run_zorv(args, work, options);
  }

  std::string root; // holds the archives
  std::string work; // root/out: where the program runs
};

} // namespace tartest

#endif
