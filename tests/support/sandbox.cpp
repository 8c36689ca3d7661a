#include "sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tartest {

const std::string banner = "\nZORV - v0.3b\n\n";

bool have_tool(const std::string &tool) {
  return std::system(("command -v " + tool + " > /dev/null 2>&1").c_str()) == 0;
}

std::string output_of(const std::string &command, int *status) {
  std::string out;
  FILE *pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr)
    return "cannot run " + command;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
    out.append(buffer, n);
  int raw = pclose(pipe);
  // pclose returns a wait status, which has to be unpacked before it is an exit status.
  if (status != nullptr)
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

namespace {

// mkstemp replaces the X's in `name` and creates the file; the caller closes the descriptor and
// unlinks the path.
int capture_file(std::string *path) {
  char name[] = "/tmp/zorv-capture-XXXXXX";
  int fd = mkstemp(name);
  *path = name;
  return fd;
}

// Writes `bytes` into `fd` as `feed` says, then returns. A reader that stops
// early makes the writes fail, which ends the writing.
void feed_pipe(int fd, const std::string &bytes, Feed feed) {
  static const std::size_t uneven[] = {1, 7, 300, 511, 513, 4096, 2, 65537, 1000};
  std::size_t at = 0;
  for (std::size_t i = 0; at < bytes.size(); i++) {
    std::size_t n = bytes.size() - at;
    if (feed == Feed::uneven) {
      n = std::min(n, uneven[i % (sizeof uneven / sizeof uneven[0])]);
      if (i % 3 == 2)
        usleep(2000);
    } else if (feed == Feed::small) {
      n = std::min<std::size_t>(n, 17);
      usleep(1000);
    }
    ssize_t done = write(fd, bytes.data() + at, n);
    if (done <= 0)
      return;
    at += static_cast<std::size_t>(done);
  }
}

} // namespace

Outcome run_zorv(const std::vector<std::string> &args, const std::string &cwd,
                 const RunOptions &options) {
  std::string out_path, err_path;
  int out_fd = capture_file(&out_path);
  int err_fd = capture_file(&err_path);
  int pipe_ends[2] = {-1, -1};
  pid_t writer = -1;
  if (options.feed != Feed::path) {
    if (pipe(pipe_ends) != 0)
      return Outcome();
    writer = fork();
    if (writer == 0) {
      signal(SIGPIPE, SIG_IGN);
      close(pipe_ends[0]);
      feed_pipe(pipe_ends[1], options.stdin_bytes, options.feed);
      _exit(0);
    }
  }
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(cwd.c_str()) != 0)
      _exit(126);
    int in_fd = pipe_ends[0];
    if (options.feed == Feed::path)
      in_fd = open(options.stdin_path.empty() ? "/dev/null" : options.stdin_path.c_str(), O_RDONLY);
    else
      close(pipe_ends[1]);
    // A reader that waits for data that never comes must not hang the suite.
    alarm(120);
    bool wine = !options.program.empty() && options.program[0] == "wine";
    if (options.locale == "unset") {
      for (const char *name : {"LC_ALL", "LC_CTYPE", "LANG", "LANGUAGE", "LC_MESSAGES"})
        unsetenv(name);
    } else if (!options.locale.empty() && !wine) {
      setenv("LC_ALL", options.locale.c_str(), 1);
    }
    if (!options.tz.empty())
      setenv("TZ", options.tz.c_str(), 1);
    dup2(in_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    if (options.file_size_limit >= 0) {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit;
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.file_size_limit);
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.memory_limit >= 0) {
      struct rlimit limit;
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.memory_limit);
      setrlimit(RLIMIT_AS, &limit);
    }
    if (options.open_files_limit >= 0) {
      struct rlimit limit;
      limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.open_files_limit);
      setrlimit(RLIMIT_NOFILE, &limit);
      // Its standard three and nothing else: what the test process and the
      // one that started it (ctest, CI's shell) hold open is no part of the
      // handful.
      close_range(3, ~0u, 0);
    }
    std::vector<std::string> words = options.program;
    if (words.empty())
      words.push_back(ZORV_BINARY);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &word : words)
      argv.push_back(&word[0]);
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (writer > 0) {
    close(pipe_ends[0]);
    close(pipe_ends[1]);
  }
  Outcome run;
  int status = 0;
  waitpid(pid, &status, 0);
  if (writer > 0)
    waitpid(writer, nullptr, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  close(out_fd);
  close(err_fd);
  run.out = read_file(out_path);
  run.err = read_file(err_path);
  unlink(out_path.c_str());
  unlink(err_path.c_str());
  // Every run that ended by itself: a script reads from the status what a
  // person reads on the console.
  if (run.status < 126)
    EXPECT_EQ(run.status,
              status_told(args, run.out,
                          options.program.empty() ? host_switches : windows_switches))
        << run.out;
  return run;
}

// The order of the tests matters: the message for an unknown command also contains "ZORV erreur",
// so status 2 has to be decided before status 1.
int status_told(const std::vector<std::string> &args, const std::string &console,
                const std::vector<std::string> &answered) {
  if (args.empty())
    return 0;
  // Only a lone switch counts as answered; with a second argument the console text decides.
  if (args.size() == 1 && std::find(answered.begin(), answered.end(), args[0]) != answered.end())
    return 0;
  if (console.find("Syntaxe :") != std::string::npos ||
      console.find("ZORV erreur: commande inconnue") != std::string::npos)
    return 2;
  return console.find("ZORV erreur") != std::string::npos ? 1 : 0;
}

// A failed ASSERT returns from this function only, so the calling test goes on unless it checks
// for a fatal failure itself.
void shell(const std::string &command, const std::string &cwd) {
  std::string line = "cd '" + cwd + "' && " + command;
  int status = std::system(line.c_str());
  ASSERT_EQ(status, 0) << line;
}

namespace {

// Adds everything below root/relative to `tree`. A directory that cannot be opened adds nothing,
// so a missing root gives an empty snapshot.
void walk(const std::string &root, const std::string &relative,
          std::map<std::string, std::string> *tree) {
  std::string dir = relative.empty() ? root : root + "/" + relative;
  DIR *handle = opendir(dir.c_str());
  if (handle == nullptr)
    return;
  while (struct dirent *item = readdir(handle)) {
    std::string name = item->d_name;
    if (name == "." || name == "..")
      continue;
    std::string rel = relative.empty() ? name : relative + "/" + name;
    std::string full = root + "/" + rel;
    struct stat st;
    // lstat does not follow links: a link to a directory is recorded as a link and not entered, so
    // a loop of links cannot trap the walk.
    if (lstat(full.c_str(), &st) != 0)
      continue;
    if (S_ISDIR(st.st_mode)) {
      (*tree)[rel] = "D";
      walk(root, rel, tree);
    } else if (S_ISFIFO(st.st_mode)) {
      (*tree)[rel] = "P"; // never read: it would wait for a writer
    } else if (S_ISLNK(st.st_mode)) {
      char target[4096];
      // readlink writes no final NUL, so the string is built from the returned length.
      ssize_t n = readlink(full.c_str(), target, sizeof target);
      (*tree)[rel] = "L -> " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
    } else {
      (*tree)[rel] = "F " + read_file(full);
    }
  }
  closedir(handle);
}

// Makes a snapshot value fit for a failure message: bytes outside printable ASCII become \xNN and
// text after 60 bytes is cut. The size told includes the "F " mark, so a file of 100 bytes shows
// as 102.
std::string shown(const std::string &value) {
  std::string out;
  for (unsigned char c : value.substr(0, 60)) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  if (value.size() > 60)
    out += "... (" + std::to_string(value.size()) + " bytes)";
  return out;
}

} // namespace

std::map<std::string, std::string> snapshot(const std::string &root) {
  std::map<std::string, std::string> tree;
  walk(root, "", &tree);
  return tree;
}

// The first pass finds missing and differing paths, the second those that only `got` has. A
// renamed file therefore appears twice, as missing and as unexpected.
std::string tree_diff(const std::map<std::string, std::string> &want,
                      const std::map<std::string, std::string> &got) {
  std::string diff;
  for (const auto &item : want) {
    auto found = got.find(item.first);
    if (found == got.end())
      diff += "missing " + item.first + ": " + shown(item.second) + "\n";
    else if (found->second != item.second)
      diff += "differs " + item.first + ": want " + shown(item.second) + "\n    got " +
              shown(found->second) + "\n";
  }
  for (const auto &item : got)
    if (want.find(item.first) == want.end())
      diff += "unexpected " + item.first + ": " + shown(item.second) + "\n";
  return diff;
}

::testing::AssertionResult same_tree(const std::map<std::string, std::string> &want,
                                     const std::map<std::string, std::string> &got) {
  std::string diff = tree_diff(want, got);
  if (diff.empty())
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "trees differ:\n" << diff;
}

void Sandbox::SetUp() {
  char name[] = "/tmp/zorv-test-XXXXXX";
  // If this fails, `root` stays empty, and TearDown then has nothing to remove.
  ASSERT_NE(mkdtemp(name), nullptr);
  root = name;
  work = root + "/out";
  ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
}

void Sandbox::TearDown() {
  if (!root.empty())
    std::system(("rm -rf '" + root + "'").c_str());
}

// A second call with the same name overwrites the first archive.
std::string Sandbox::archive(const std::string &bytes, const std::string &name) {
  std::string file = path(name);
  write_file(file, bytes);
  return file;
}

} // namespace tartest
