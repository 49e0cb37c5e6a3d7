#pragma once
// A class directory:
//   roster.db        the roster
//   template/        what every student's data directory starts as
//   students/NAME/   each student's data directory, made at first sign-in
// Nothing outside it is written.
#include <filesystem>
#include <string>

namespace classroom {

namespace fs = std::filesystem;

struct ClassDir {
  fs::path root;

  fs::path roster() const { return root / "roster.db"; }
  fs::path template_dir() const { return root / "template"; }
  fs::path students() const { return root / "students"; }
  fs::path student(const std::string& name) const { return students() / name; }
};

// What `init` puts into the template: the demo's files.
struct TemplateSources {
  fs::path next_module_program;  // packed into PRESS.CHN
  fs::path fellowship_text;      // FAMS.TXT, which the endorsement page names
};

// Makes a new class directory with an empty roster. Throws std::runtime_error
// (with the reason) when `root` already holds a class or a file is missing.
void init_class(const ClassDir& dir, const TemplateSources& sources);

// Throws std::runtime_error when `root` is not a class directory.
void check_class(const ClassDir& dir);

// The student's data directory, copied from the template the first time
// (into a temporary name, then renamed, so a half copy is never used).
fs::path ensure_student_dir(const ClassDir& dir, const std::string& name);

// Removes a student's data directory, if any.
void remove_student_dir(const ClassDir& dir, const std::string& name);

}  // namespace classroom
