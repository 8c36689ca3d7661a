// ./install-deps fetches Debian's source packages through the machine's own
// apt sources made deb-src: a machine that reaches Debian through a mirror
// or a proxy of its own fetches them there. Checked on a scratch apt
// configuration, the machine's own untouched.

#include "sandbox.h"

namespace tartest {
namespace {

class InstallDeps : public Sandbox {};

TEST_F(InstallDeps, DebSrcListIsTheMachinesOwnSources) {
  const struct {
    const char *label;
    const char *file; // under etc/
    std::string sources;
    std::string deb_src;
  } cases[] = {
      {"a one-line sources.list", "sources.list",
       "# a comment\n"
       "deb http://mirror.example.lan/debian bookworm main contrib\n"
       "  deb [signed-by=/k.gpg arch=amd64] http://proxy.example.lan:3142/debian bookworm-updates main\n"
       "deb-src http://mirror.example.lan/debian bookworm main\n",
       "deb-src http://mirror.example.lan/debian bookworm main contrib\n"
       "deb-src [signed-by=/k.gpg arch=amd64] http://proxy.example.lan:3142/debian "
       "bookworm-updates main\n"},
      {"deb822 stanzas", "sources.list.d/cache.sources",
       "# the cache\n"
       "Types: deb\n"
       "URIs: http://cache.example.lan/debian\n"
       "Suites: bookworm bookworm-security\n"
       "Components: main\n"
       "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n"
       "\n"
       "Types: deb deb-src\n"
       "URIs: http://other.example.lan/debian\n"
       "Suites: bookworm\n"
       "Components: main\n"
       "\n"
       "Types: deb\n"
       "Enabled: no\n"
       "URIs: http://off.example.lan/debian\n"
       "Suites: bookworm\n"
       "Components: main\n"
       "\n"
       "Types: deb-src\n"
       "URIs: http://src-only.example.lan/debian\n"
       "Suites: bookworm\n"
       "Components: main\n",
       "Types: deb-src\n"
       "URIs: http://cache.example.lan/debian\n"
       "Suites: bookworm bookworm-security\n"
       "Components: main\n"
       "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n"
       "\n"
       "Types: deb-src\n"
       "URIs: http://other.example.lan/debian\n"
       "Suites: bookworm\n"
       "Components: main\n"
       "\n"},
  };
  int made = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    std::string etc = path("etc-" + std::to_string(made++));
    shell("mkdir -p '" + etc + "/sources.list.d' '" + etc + "/apt.conf.d' '" + etc +
              "/preferences.d'",
          root);
    write_file(etc + "/" + c.file, c.sources);
    write_file(etc + "/apt.conf", "Dir::Etc \"" + etc + "/\";\n");
    int status;
    std::string out = output_of("APT_CONFIG='" + etc + "/apt.conf' " ZORV_SOURCE_DIR
                                "/install-deps sources",
                                &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, c.deb_src);
  }
}

} // namespace
} // namespace tartest
