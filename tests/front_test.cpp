// The command line: arguments, command letters, the archive's open.

#include "sandbox.h"
#include "tar_writer.h"

namespace tartest {
namespace {

struct FrontCase {
  const char *label;
  std::vector<std::string> args; // "@" stands for the path of a small good archive
  std::string output;            // after the banner
  bool extracts;                 // whether files appear in the working directory
  int status;                    // 0 done, 1 a fault told, 2 a wrong call
};

// Test names carry the row's label; so does the parameter gtest prints.
void PrintTo(const FrontCase &row, std::ostream *out) { *out << row.label; }

const std::string listing = "a.txt\n";
const std::string extraction = "a.txt: Extraction du fichier ...  Ok.\n";

const FrontCase front_cases[] = {
    {"no_argument", {}, usage, false, 0},
    {"one_argument", {"d"}, usage, false, 2},
    // The count is checked first: a good command and archive do not help.
    {"three_arguments", {"d", "@", "extra"}, usage, false, 2},
    {"four_arguments", {"x", "@", "a", "b"}, usage, false, 2},
    // Help and version as GNU programs answer them; other lone arguments,
    // DOS's "/?" among them, are a wrong call.
    {"help", {"--help"}, usage, false, 0},
    {"version", {"--version"}, "", false, 0},
    {"dos_help_is_wrong_call", {"/?"}, usage, false, 2},
    {"dash_h", {"-h"}, usage, false, 2},
    {"misspelt_help", {"--hlep"}, usage, false, 2},
    {"help_with_archive", {"--help", "@"}, "ZORV erreur: commande inconnue (--help) !\n", false, 2},
    {"d_lists", {"d", "@"}, listing, false, 0},
    {"upper_D_lists", {"D", "@"}, listing, false, 0},
    {"only_first_letter_counts", {"dir", "@"}, listing, false, 0},
    {"x_extracts", {"x", "@"}, extraction, true, 0},
    {"upper_X_extracts", {"X", "@"}, extraction, true, 0},
    {"xtract_extracts", {"xtract", "@"}, extraction, true, 0},
    // The whole argument is quoted, not only its first letter.
    {"dash_x_refused", {"-x", "@"}, "ZORV erreur: commande inconnue (-x) !\n", false, 2},
    {"l_refused", {"l", "@"}, "ZORV erreur: commande inconnue (l) !\n", false, 2},
    {"empty_refused", {"", "@"}, "ZORV erreur: commande inconnue () !\n", false, 2},
    // The command is judged before the archive is opened.
    {"refused_with_missing_archive",
     {"q", "missing.tar"},
     "ZORV erreur: commande inconnue (q) !\n",
     false, 2},
    {"missing_archive_d",
     {"d", "missing.tar"},
     "ZORV erreur : impossible d'ouvrir l'archive (missing.tar) !\n",
     false, 1},
    {"missing_archive_x",
     {"x", "no/such/dir/a.tar"},
     "ZORV erreur : impossible d'ouvrir l'archive (no/such/dir/a.tar) !\n",
     false, 1},
    // fopen alone would accept a directory and then read nothing from it.
    {"directory_as_archive",
     {"x", "."},
     "ZORV erreur : impossible d'ouvrir l'archive (.) !\n",
     false, 1},
};

class FrontTest : public Sandbox, public ::testing::WithParamInterface<FrontCase> {};

TEST_P(FrontTest, WritesExactlyThisAndNothingElse) {
  const FrontCase &c = GetParam();
  std::string good = archive(tartest::file("a.txt", "0123456789") + tartest::end());
  std::vector<std::string> args;
  for (const std::string &arg : c.args)
    args.push_back(arg == "@" ? good : arg);
  Outcome run = zorv(args);
  EXPECT_EQ(run.out, banner + c.output);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, c.status);
  auto tree = snapshot(work);
  if (c.extracts) {
    EXPECT_EQ(tree.count("00000000.FIC"), 1u);
  } else {
    EXPECT_TRUE(tree.empty()) << tree_diff({}, tree);
  }
}

INSTANTIATE_TEST_SUITE_P(CommandLine, FrontTest, ::testing::ValuesIn(front_cases),
                         [](const ::testing::TestParamInfo<FrontCase> &info) {
                           return std::string(info.param.label);
                         });

} // namespace
} // namespace tartest
