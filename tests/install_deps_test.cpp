// ./install-deps fetches Debian's source packages through the machine's own
// apt sources made deb-src: a machine that reaches Debian through a mirror
// or a proxy of its own fetches them there. The machine's own sources (their
// URIs, suites, components and keys) are written again as a one-line
// sources.list and as deb822 stanzas in scratch apt configurations, the
// machine's own untouched.

#include <sstream>

#include "sandbox.h"

namespace tartest {
namespace {

// Each `deb` source of this machine, a line each: URI, suite, components,
// key (or "-"), tab-separated; from its deb822 files and its one-line lists.
const char machine_sources[] = R"(import glob, re, subprocess
shell = subprocess.run(['apt-config', 'shell', 'L', 'Dir::Etc::sourcelist/f',
                        'P', 'Dir::Etc::sourceparts/d'], capture_output=True, text=True).stdout
paths = dict(re.findall(r"(\w+)='([^']*)'", shell))
for path in glob.glob(paths['P'] + '/*.sources'):
    for stanza in open(path).read().split('\n\n'):
        fields = {}
        for line in stanza.splitlines():
            if ':' in line and not line.startswith(('#', ' ')):
                key, value = line.split(':', 1)
                fields[key.strip().lower()] = value.strip()
        if 'deb' not in fields.get('types', '').split() or fields.get('enabled') == 'no':
            continue
        key = fields.get('signed-by', '-') if fields.get('signed-by', '').startswith('/') else '-'
        for uri in fields.get('uris', '').split():
            for suite in fields.get('suites', '').split():
                print('\t'.join([uri, suite, fields.get('components', 'main'), key]))
for path in [paths['L']] + glob.glob(paths['P'] + '/*.list'):
    try:
        lines = open(path).read().splitlines()
    except OSError:
        continue
    for line in lines:
        m = re.match(r'\s*deb\s+(\[[^\]]*\]\s+)?(\S+)\s+(\S+)\s*(.*)', line)
        if m:
            key = re.search(r'signed-by=(\S+)', m.group(1) or '')
            print('\t'.join([m.group(2), m.group(3), m.group(4) or 'main',
                             key.group(1).rstrip(']') if key else '-']))
)";

struct Source {
  std::string uri, suite, components, key;
};

class InstallDeps : public Sandbox {};

TEST_F(InstallDeps, DebSrcListIsTheMachinesOwnSources) {
  write_file(path("machine_sources.py"), machine_sources);
  std::vector<Source> sources;
  std::istringstream lines(output_of("python3 '" + path("machine_sources.py") + "'"));
  for (std::string line; std::getline(lines, line);) {
    Source s;
    std::istringstream fields(line);
    std::getline(fields, s.uri, '\t');
    std::getline(fields, s.suite, '\t');
    std::getline(fields, s.components, '\t');
    std::getline(fields, s.key, '\t');
    sources.push_back(s);
  }
  ASSERT_FALSE(sources.empty()) << "this machine has no deb source";

  // The one-line form: a comment and a deb-src line are left out, an option
  // block kept.
  std::string list = "# a comment\n", list_want;
  // The deb822 form: a stanza of `deb deb-src` made deb-src, a disabled one
  // and a deb-src one left out, comments dropped.
  std::string stanzas, stanzas_want;
  for (const Source &s : sources) {
    std::string options = s.key == "-" ? "" : "[signed-by=" + s.key + "] ";
    list += "  deb " + options + s.uri + " " + s.suite + " " + s.components + "\n" +
            "deb-src " + s.uri + " " + s.suite + " " + s.components + "\n";
    list_want += "deb-src " + options + s.uri + " " + s.suite + " " + s.components + "\n";
    std::string rest = "URIs: " + s.uri + "\nSuites: " + s.suite + "\nComponents: " +
                       s.components + "\n" + (s.key == "-" ? "" : "Signed-By: " + s.key + "\n");
    stanzas += "# the machine's\nTypes: deb deb-src\n" + rest + "\n" + "Types: deb\nEnabled: no\n" +
               rest + "\n" + "Types: deb-src\n" + rest + "\n";
    stanzas_want += "Types: deb-src\n" + rest + "\n";
  }
  const struct {
    const char *label;
    const char *file; // under etc/
    std::string sources;
    std::string deb_src;
  } cases[] = {
      {"a one-line sources.list", "sources.list", list, list_want},
      {"deb822 stanzas", "sources.list.d/machine.sources", stanzas, stanzas_want},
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
