#pragma once
// A school directory: a directory whose sub-directories are class
// directories, each served under its own name. A class's name is its
// directory's name, and it goes into URLs, cookie paths and nginx's map as it
// is, so only plain names qualify.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace classroom {

// Letters, digits, '.', '_' and '-', starting with a letter or digit, at most 64.
bool valid_class_name(std::string_view name);
std::string class_name_rule();

struct FoundClass {
  std::string name;
  std::filesystem::path dir;
};

struct SchoolListing {
  std::vector<FoundClass> classes;   // sorted by name
  std::vector<std::string> skipped;  // sub-directories left out, each with why
};

// The class directories in `school` (a sub-directory holding a roster and a
// template). Throws std::runtime_error when `school` cannot be read.
SchoolListing list_school(const std::filesystem::path& school);

// True when `dir` is a class directory itself rather than a school.
bool is_class_dir(const std::filesystem::path& dir);

}  // namespace classroom
