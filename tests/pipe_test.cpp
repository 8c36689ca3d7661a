// Archives read through a pipe, as `gzip -dc a.tar.gz | zorv x /dev/stdin` does:
// a pipe cannot be positioned, so every move over data reads it instead. The
// console and the tree must be those of the same bytes read from a file, also
// when the writer sends them in small uneven pieces, and when it stops early.

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sandbox.h"
#include "tar_writer.h"

namespace tartest {
namespace {

using Tree = std::map<std::string, std::string>;

class Pipes : public Sandbox {
protected:
  // Runs `command` on `bytes` through a pipe fed as `feed`, in a fresh directory.
  Outcome through_pipe(const std::string &command, const std::string &bytes, Feed feed,
                       Tree *tree) {
    std::string dir = path("pipe-" + std::to_string(runs++));
    shell("mkdir '" + dir + "'", root);
    RunOptions options;
    options.feed = feed;
    options.stdin_bytes = bytes;
    Outcome run = run_zorv({command, "/dev/stdin"}, dir, options);
    *tree = snapshot(dir);
    return run;
  }

  // `d` and `x` of `bytes` from a pipe, fed whole and in uneven pieces, against
  // the same bytes read from a file.
  void same_as_file(const std::string &bytes) {
    std::string tar = archive(bytes, "same.tar");
    for (const char *command : {"d", "x"}) {
      std::string dir = path("file-" + std::to_string(runs++));
      shell("mkdir '" + dir + "'", root);
      Outcome from_file = run_zorv({command, tar}, dir);
      Tree file_tree = snapshot(dir);
      for (Feed feed : {Feed::whole, Feed::uneven}) {
        SCOPED_TRACE(std::string(command) + (feed == Feed::whole ? ", whole" : ", uneven pieces"));
        Tree tree;
        Outcome run = through_pipe(command, bytes, feed, &tree);
        EXPECT_EQ(run.status, from_file.status);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, from_file.out);
        EXPECT_TRUE(same_tree(file_tree, tree));
      }
    }
  }

  int runs = 0;
};

// Entries whose data a pipe must read to pass over: sizes around a record, data
// of unsupported types, nested directories, and an archive that ends early.
TEST_F(Pipes, CraftedArchivesAsFromAFile) {
  std::string sizes = file("s0", "") + file("s1", "1") + file("s511", pattern(511, 1)) +
                      file("s512", pattern(512, 2)) + file("s513", pattern(513, 3)) +
                      file("big", pattern(300001, 4)) + file("last", "l") + end();
  std::string nested = directory("a/") + directory("a/b/") + file("a/b/c", pattern(700, 5)) +
                       file("a/d", "d") + file("e", "e") + directory("f/") + file("f/g", "g") +
                       end();
  std::string unsupported = entry("vendor", 'Z', pattern(200000, 6)) +
                            header("sym", '2', octal_size(9), "target") + file("after", "a") +
                            end();
  std::string in_data = file("one", "1") + file("two", pattern(3000, 7));
  std::string in_header = file("one", "1") + file("two", "2");
  const struct {
    const char *label;
    std::string bytes;
  } cases[] = {
      {"sizes around a record", sizes},
      {"nested directories", nested},
      {"data of unsupported entries", unsupported},
      {"end records followed by more", file("x", "x") + end() + file("y", "y") + end()},
      {"cut inside a file's data", cut(in_data, 512 + 512 + 512 + 1700)},
      {"cut inside a file's zero fill", cut(in_data, 512 + 512 + 512 + 3000 + 40)},
      {"cut inside a header", cut(in_header, 1024 + 300)},
      {"cut inside data far past the buffers", cut(sizes, 6 * 512 + 1024 + 200000)},
      {"empty", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    same_as_file(c.bytes);
  }
}

TEST_F(Pipes, RealArchiversAsFromAFile) {
  shell("mkdir -p tree/docs/sub && ln -s docs tree/link", root);
  write_file(path("tree/readme.txt"), pattern(100, 1));
  write_file(path("tree/docs/a.txt"), pattern(511, 2));
  write_file(path("tree/docs/sub/deep.bin"), pattern(300001, 3));
  write_file(path("tree/Read Me.txt"), "spaces\n");
  shell("tar --format=gnu --sort=name -cf gnu.tar tree && tar --format=posix --sort=name -cf "
        "posix.tar tree",
        root);
  shell("python3 -c \"import tarfile\n"
        "with tarfile.open('py.tar', 'w') as t: t.add('tree')\"",
        root);
  for (const char *name : {"gnu.tar", "posix.tar", "py.tar"}) {
    SCOPED_TRACE(name);
    same_as_file(read_file(path(name)));
  }
}

// What the console and the disk hold when the pipe ends early, stated outright.
TEST_F(Pipes, CutInsideDataKeepsEveryByteThatArrived) {
  std::string bytes = file("one", "1") + file("two", pattern(3000, 7));
  Tree tree;
  Outcome run = through_pipe("x", cut(bytes, 512 + 512 + 512 + 1700), Feed::uneven, &tree);
  EXPECT_EQ(run.out, banner + "one" + file_ok + "two" + file_start + cut_message);
  EXPECT_TRUE(same_tree({{"00000000.FIC", F("1")},
                         {"00000001.FIC", F(pattern(1700, 7))},
                         {"descript.ion", F("00000000.FIC one\r\n00000001.FIC two\r\n")}},
                        tree));
}

// A header that declares gigabytes the writer never sends: the walk ends where
// the pipe does, and nothing waits for the rest.
TEST_F(Pipes, HugeEntryNeverSentEndsTheWalk) {
  const struct {
    const char *label;
    std::string size_field;
  } sizes[] = {
      {"8 GiB - 1, octal", "77777777777"},
      {"16 GiB, base 256", std::string("\x80\0\0\0\0\0\0\x04\0\0\0\0", 12)},
  };
  for (const auto &size : sizes) {
    SCOPED_TRACE(size.label);
    std::string bytes = file("first", "f") + header("huge", '0', size.size_field) +
                        pattern(3000, 8);
    Tree tree;
    Outcome listing = through_pipe("d", bytes, Feed::uneven, &tree);
    EXPECT_EQ(listing.status, 0);
    EXPECT_EQ(listing.out, banner + "first\nhuge\n");
    Outcome extraction = through_pipe("x", bytes, Feed::whole, &tree);
    EXPECT_EQ(extraction.status, 1);
    EXPECT_EQ(extraction.out, banner + "first" + file_ok + "huge" + file_start + cut_message);
    EXPECT_TRUE(same_tree({{"00000000.FIC", F("f")},
                           {"00000001.FIC", F(pattern(3000, 8))},
                           {"descript.ion", F("00000000.FIC first\r\n00000001.FIC huge\r\n")}},
                          tree));
  }
}

// The forms the README shows: a decompressor into /dev/stdin, and process
// substitution.
TEST_F(Pipes, CompressedExampleAsTheReadmeShowsIt) {
  std::string example = ZORV_SOURCE_DIR "/examples/exemple.tar";
  shell("mkdir from-file from-pipe && gzip -c '" + example + "' > exemple.tar.gz", root);
  shell("cd from-file && " ZORV_BINARY " x '" + example + "' > ../file.out", root);
  shell("cd from-pipe && gzip -dc ../exemple.tar.gz | " ZORV_BINARY " x /dev/stdin > ../pipe.out",
        root);
  EXPECT_EQ(read_file(path("pipe.out")), read_file(path("file.out")));
  EXPECT_TRUE(same_tree(snapshot(path("from-file")), snapshot(path("from-pipe"))));
  shell("bash -c '" ZORV_BINARY " d <(gzip -dc exemple.tar.gz)' > substituted.out && " ZORV_BINARY
        " d '" + example + "' > listed.out",
        root);
  EXPECT_EQ(read_file(path("substituted.out")), read_file(path("listed.out")));
  EXPECT_NE(read_file(path("listed.out")).find("projet\\docs\\images\\logo-ascii.txt\n"),
            std::string::npos);
}

// Writes all of `count` bytes to a pipe, which may take them in parts.
bool send_all(int fd, const char *bytes, std::size_t count) {
  while (count > 0) {
    ssize_t n = write(fd, bytes, count);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

// The console goes out where the run waits: a pipe that stalls inside a
// file's data has that file's line on standard output before the rest comes,
// for a file the output buffer holds and for one larger than it.
TEST_F(Pipes, LineShowsWhileThePipeStalls) {
  for (std::size_t size : {std::size_t(3000), std::size_t(1) << 20}) {
    SCOPED_TRACE(size);
    std::string bytes = file("first", "f") + file("big", pattern(size, 4)) + end();
    std::size_t sent_first = 512 + 512 + 512 + 1000; // inside big's data
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    std::string dir = path("stall-" + std::to_string(size));
    shell("mkdir '" + dir + "'", root);
    pid_t pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      alarm(60);
      setenv("LC_ALL", "C", 1);
      if (chdir(dir.c_str()) != 0)
        _exit(126);
      execl(ZORV_BINARY, ZORV_BINARY, "x", "/dev/stdin", static_cast<char *>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    signal(SIGPIPE, SIG_IGN);
    ASSERT_TRUE(send_all(in[1], bytes.data(), sent_first));
    // Waits, with the rest held back, for the line of big to show.
    std::string shown;
    const std::string want = banner + "first" + file_ok + "big" + file_start;
    for (int waited = 0; shown.find(want) == std::string::npos && waited < 200; waited++) {
      struct pollfd ready = {out[0], POLLIN, 0};
      if (poll(&ready, 1, 100) > 0) {
        char buffer[4096];
        ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got <= 0)
          break;
        shown.append(buffer, static_cast<std::size_t>(got));
      }
    }
    EXPECT_EQ(shown, want) << "the line of big while its data is on its way";
    // ZORV stops reading at the end-of-archive record and may be gone before
    // the last bytes are sent: what it made is checked below.
    send_all(in[1], bytes.data() + sent_first, bytes.size() - sent_first);
    close(in[1]);
    char buffer[4096];
    for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;)
      shown.append(buffer, static_cast<std::size_t>(got));
    close(out[0]);
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_EQ(shown, want + "  Ok.\n");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read_file(dir + "/00000001.FIC"), pattern(size, 4));
  }
}

} // namespace
} // namespace tartest
