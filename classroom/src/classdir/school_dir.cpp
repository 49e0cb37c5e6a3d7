/*
 * Finds the class directories directly inside a school directory and decides which may be served
 * under their own names. A sub-directory has to look like a class and then have a plain name; one
 * that fails either test is reported with the reason, except hidden ones, which are passed over
 * silently.
 */
#include "classdir/school_dir.hpp"

#include <algorithm>
#include <stdexcept>

#include "classdir/class_dir.hpp"

namespace classroom {

namespace {

constexpr std::size_t kMaxClassName = 64;

// Spelled out as ASCII ranges, so the answer does not change with the locale as isalnum's can.
bool plain(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

bool valid_class_name(std::string_view name) {
  // The empty test comes before name[0] is read. Asking for a letter or digit first rules out "."
  // and ".." as well as hidden names, while "7b" passes.
  if (name.empty() || name.size() > kMaxClassName || !plain(name[0])) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return plain(c) || c == '.' || c == '_' || c == '-'; });
}

std::string class_name_rule() {
  return "a class's name is letters, digits, '.', '_' and '-', starting with a letter or digit, at most " +
         std::to_string(kMaxClassName) + " characters";
}

bool is_class_dir(const std::filesystem::path& dir) {
  ClassDir c{dir};
  std::error_code ec;
  // With an error_code, a path that cannot be examined counts as no class instead of throwing.
  return std::filesystem::exists(c.roster(), ec) && std::filesystem::is_directory(c.template_dir(), ec);
}

SchoolListing list_school(const std::filesystem::path& school) {
  SchoolListing out;
  std::error_code ec;
  std::filesystem::directory_iterator it(school, ec);
  if (ec)
    throw std::runtime_error("cannot read the school directory " + school.string() + ": " + ec.message());
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec)
      throw std::runtime_error("cannot read the school directory " + school.string() + ": " + ec.message());
    std::error_code type_ec;
    // This follows symbolic links, so a link to a directory counts; an entry whose type cannot be
    // read is passed over.
    if (!it->is_directory(type_ec)) continue;
    std::string name = it->path().filename().string();
    if (name[0] == '.') continue;  // a move in progress, an editor's, a hidden one
    if (!is_class_dir(it->path())) {
      out.skipped.push_back(name + ": not a class directory");
      continue;
    }
    if (!valid_class_name(name)) {
      out.skipped.push_back(name + ": " + class_name_rule());
      continue;
    }
    out.classes.push_back({name, it->path()});
  }
  // Directory order is unspecified, so sorting makes the listing the same from run to run.
  std::sort(out.classes.begin(), out.classes.end(),
            [](const FoundClass& a, const FoundClass& b) { return a.name < b.name; });
  std::sort(out.skipped.begin(), out.skipped.end());
  return out;
}

}  // namespace classroom
