#include "walk_model.h"

#include <cstdio>

#include "sandbox.h"

namespace tartest {

std::string backslashes(std::string name) {
  for (char &c : name)
    if (c == '/')
      c = '\\';
  return name;
}

namespace {

std::string short_name(int counter, const char *extension) {
  char name[16];
  std::snprintf(name, sizeof name, "%08d.%s", counter, extension);
  return name;
}

} // namespace

ModelResult model_extraction(const std::vector<ModelEntry> &entries, const std::string &start,
                             std::size_t limit) {
  struct Level {
    std::string prefix;   // the directory's archive name, '/' at its end
    std::string numbered; // "" or "00000000.DIR/.../"
    std::size_t path_length;
    bool backslash_at_end;
    int files = 0;
    int dirs = 0;
  };
  ModelResult result;
  std::map<std::string, std::string> descriptions;
  std::vector<Level> open(1);
  open[0].path_length = start.size();
  open[0].backslash_at_end = !start.empty() && start.back() == '\\';
  for (const ModelEntry &entry : entries) {
    const std::string &name = entry.name;
    while (open.size() > 1 && (name.size() <= open.back().prefix.size() ||
                               name.compare(0, open.back().prefix.size(), open.back().prefix) != 0))
      open.pop_back();
    Level &level = open.back();
    std::string shown = backslashes(name);
    std::string description = backslashes(name.substr(level.prefix.size()));
    if (name.back() != '/') {
      std::string numbered = level.numbered + short_name(level.files++, "FIC");
      descriptions[level.numbered + "descript.ion"] +=
          numbered.substr(level.numbered.size()) + " " + description + "\r\n";
      result.tree[numbered] = F(entry.data);
      result.console += shown + file_ok;
      continue;
    }
    std::size_t path_length = level.path_length + (level.backslash_at_end ? 0 : 1) + 12;
    if (path_length > limit) {
      result.console += shown + dir_start + " trop profond, contenu plac\x82 ici.\n";
      continue;
    }
    std::string numbered = level.numbered + short_name(level.dirs++, "DIR");
    descriptions[level.numbered + "descript.ion"] +=
        numbered.substr(level.numbered.size()) + " " + description + "\r\n";
    result.tree[numbered] = "D";
    result.console += shown + dir_ok;
    Level inner;
    inner.prefix = name;
    inner.numbered = numbered + "/";
    inner.path_length = path_length;
    inner.backslash_at_end = false;
    open.push_back(inner);
  }
  for (const auto &item : descriptions)
    result.tree[item.first] = F(item.second);
  return result;
}

} // namespace tartest
