/*
 * Predicts what an extraction should leave, and reads a real result back under its long names.
 * model_extraction walks the entries in order, gives each file and new directory a numbered short
 * name, and gathers the console text and the descript.ion lines; its tree has the form of
 * snapshot(), so the two can be compared. described_tree goes the other way, following the
 * descript.ion files down from the root.
 */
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

// Gives 12 characters as long as the counter has at most eight digits. The path lengths in the
// model and the line format in read_back rely on that.
std::string short_name(int counter, const char *extension) {
  char name[16];
  std::snprintf(name, sizeof name, "%08d.%s", counter, extension);
  return name;
}

// Control bytes show as '?', on the console and in descriptions.
std::string printable(std::string text) {
  for (char &c : text)
    if ((c >= 0x01 && c <= 0x1F) || c == 0x7F)
      c = '?';
  return text;
}

} // namespace

ModelResult model_extraction(const std::vector<ModelEntry> &entries, const std::string &start,
                             std::size_t limit) {
  struct Directory {
    std::string numbered; // "" or "00000000.DIR/.../"
    std::size_t path_length;
    bool backslash_at_end;
    int files = 0;
    int dirs = 0;
    std::map<std::string, std::size_t> children; // level -> index in `made`
  };
  ModelResult result;
  std::map<std::string, std::string> descriptions;
  // made[0] is the start directory. It is never the result of making one, so index 0 can stand for
  // a refusal.
  std::vector<Directory> made(1);
  made[0].path_length = start.size();
  made[0].backslash_at_end = !start.empty() && start.back() == '\\';
  // Makes the directory for `level` in made[in], described by `description`;
  // returns its index, or 0 when its path would pass the limit.
  auto make = [&](std::size_t in, const std::string &level, const std::string &description) {
    // A start of "C:\\" with its single backslash has length 3, so a directory in it has 3 + 12 =
    // 15 and one below that 15 + 1 + 12 = 28.
    std::size_t path_length =
        made[in].path_length + (made[in].backslash_at_end ? 0 : 1) + 12;
    if (path_length > limit)
      return std::size_t(0);
    // The counter moves only after the limit test, so a refused directory uses up no number.
    std::string numbered = short_name(made[in].dirs++, "DIR");
    descriptions[made[in].numbered + "descript.ion"] +=
        numbered + " " + printable(description) + "\r\n";
    Directory inner;
    inner.numbered = made[in].numbered + numbered + "/";
    inner.path_length = path_length;
    inner.backslash_at_end = false;
    result.tree[made[in].numbered + numbered] = "D";
    // push_back can move the elements, so directories are referred to by index and not by
    // reference.
    made.push_back(inner);
    made[in].children[level] = made.size() - 1;
    return made.size() - 1;
  };
  for (const ModelEntry &entry : entries) {
    const std::string name = backslashes(entry.name);
    bool directory = !name.empty() && name.back() == '\\';
    std::size_t last_end = directory ? name.size() - 1 : name.size();
    // Finds where the last component starts. In "a\b\" the closing backslash is left out, so `end`
    // is 2 and the component is "b"; a name without another backslash gives 0.
    std::size_t end = name.rfind('\\', last_end == 0 ? std::string::npos : last_end - 1);
    end = end == std::string::npos || end >= last_end ? 0 : end + 1;
    // The levels before `end`, found or made.
    std::size_t in = 0, rest = end;
    bool deep = false;
    for (std::size_t at = 0; at < end;) {
      std::size_t stop = name.find('\\', at);
      // Skips empty levels, so a leading or doubled backslash makes no directory.
      if (stop == at) {
        at++;
        continue;
      }
      std::string level = name.substr(at, stop - at);
      auto found = made[in].children.find(level);
      std::size_t next =
          found != made[in].children.end() ? found->second : make(in, level, level + "\\");
      // The entry stays in the deepest directory that could be made, and the levels left over go
      // into its description: if b is refused in "a\b\c.txt", the file lands in a as "b\c.txt".
      if (next == 0) {
        rest = at;
        deep = true;
        break;
      }
      in = next;
      at = stop + 1;
    }
    result.console += printable(name);
    if (!directory) {
      // Files are not looked up by name, so a name that comes twice gets two numbers, while a
      // repeated directory is reused.
      std::string numbered = short_name(made[in].files++, "FIC");
      descriptions[made[in].numbered + "descript.ion"] +=
          numbered + " " + printable(name.substr(rest)) + "\r\n";
      result.tree[made[in].numbered + numbered] = F(entry.data);
      result.console += file_ok;
      continue;
    }
    std::string last = name.substr(end, last_end - end);
    const std::string too_deep = dir_start + " trop profond, contenu plac\x82 ici.\n";
    if (deep)
      result.console += too_deep;
    else if (last.empty() || made[in].children.count(last))
      result.console += dir_ok;
    else
      result.console += make(in, last, name.substr(end)) == 0 ? too_deep : dir_ok;
  }
  // Added last, when each text is complete. A directory in which nothing was made gets no
  // descript.ion.
  for (const auto &item : descriptions)
    result.tree[item.first] = F(item.second);
  return result;
}

namespace {

void read_back(const std::string &numbered_root, const std::string &numbered,
               const std::string &named, std::map<std::string, std::string> *tree) {
  // A descript.ion that is not there reads as empty, which ends the recursion at an empty
  // directory.
  std::string lines = read_file(numbered_root + "/" + numbered + "descript.ion");
  for (std::size_t at = 0; at < lines.size();) {
    std::size_t end = lines.find("\r\n", at);
    std::string line = lines.substr(at, end - at);
    at = end + 2;
    // A line is the 12-character short name, a space, and the description from offset 13. A
    // directory's description ends in a backslash, which is dropped.
    std::string short_name = line.substr(0, 12);
    std::string description = line.substr(13);
    if (!description.empty() && description.back() == '\\')
      description.pop_back();
    for (char &c : description)
      if (c == '\\')
        c = '/';
    // Levels kept in a description become part of the path again. If two files share a
    // description, the later one replaces the earlier in the map.
    std::string path = named + description;
    if (short_name.substr(9) == "DIR") {
      (*tree)[path] = "D";
      read_back(numbered_root, numbered + short_name + "/", path + "/", tree);
    } else {
      (*tree)[path] = F(read_file(numbered_root + "/" + numbered + short_name));
    }
  }
}

} // namespace

std::map<std::string, std::string> described_tree(const std::string &root) {
  std::map<std::string, std::string> tree;
  read_back(root, "", "", &tree);
  return tree;
}

} // namespace tartest
