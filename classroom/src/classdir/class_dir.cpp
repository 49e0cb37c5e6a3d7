/*
 * Builds a class directory and the student directories copied from its template. Both are put
 * together under a temporary name and then renamed into place, so a directory under its final name
 * is complete. The roster file is made last and marks a directory as already holding a class.
 */
#include "classdir/class_dir.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "datapath/required_files.hpp"
#include "handoff/module_header.hpp"
#include "roster/roster.hpp"

namespace classroom {

namespace {

constexpr const char* kNextModuleFile = "PRESS.CHN";
constexpr const char* kFellowshipFile = "FAMS.TXT";

std::string read_whole(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  // An empty file gives an empty string, not an error.
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_whole(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what is still buffered, so a disk that fills up at the last moment shows in
  // the stream's state before it is tested.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

}  // namespace

void init_class(const ClassDir& dir, const TemplateSources& sources) {
  if (fs::exists(dir.roster())) throw std::runtime_error(dir.root.string() + " already holds a class");
  // Both sources are read before anything is created, so a missing one leaves no half-made class
  // behind.
  std::string payload = read_whole(sources.next_module_program);
  std::string fellowship = read_whole(sources.fellowship_text);
  fs::create_directories(dir.root);
  fs::permissions(dir.root, fs::perms::owner_all);  // the roster and every student's files are the teacher's
  fs::path staging = dir.root / "template.new";
  // Clears what an interrupted earlier run may have left under this name.
  fs::remove_all(staging);
  fs::create_directories(staging);
  for (std::string_view name : corvelle::required_file_table()) write_whole(staging / std::string(name), "");
  write_whole(staging / kNextModuleFile, corvelle::make_module_file(payload));
  // Set outright, so the file's mode does not depend on the umask in force.
  fs::permissions(staging / kNextModuleFile, fs::perms::owner_read | fs::perms::owner_write |
                                                 fs::perms::group_read | fs::perms::others_read);
  write_whole(staging / kFellowshipFile, fellowship);
  fs::create_directories(dir.students());
  fs::rename(staging, dir.template_dir());
  Roster roster(dir.roster().string(), true);
}

void check_class(const ClassDir& dir) {
  if (!fs::is_regular_file(dir.roster()) || !fs::is_directory(dir.template_dir()))
    throw std::runtime_error(dir.root.string() +
                             " is not a class directory (make one with: corvelle-classroom init " +
                             dir.root.string() + ")");
}

fs::path ensure_student_dir(const ClassDir& dir, const std::string& name) {
  fs::path target = dir.student(name);
  // An existing directory is returned untouched, so later changes to the template do not reach
  // students who already have one.
  if (fs::is_directory(target)) return target;
  fs::create_directories(dir.students());
  fs::path staging = dir.students() / ("." + name + ".new");
  fs::remove_all(staging);
  try {
    fs::copy(dir.template_dir(), staging, fs::copy_options::recursive);
    // Both names lie in the students directory, so this is a rename within one directory and not a
    // second copy.
    fs::rename(staging, target);
  } catch (...) {
    // A full disk, say: no half copy is left behind for the next try.
    std::error_code ignored;
    // The error_code form does not throw for a failed removal, so the copy's own error is the one
    // passed on.
    fs::remove_all(staging, ignored);
    throw;
  }
  return target;
}

// A directory that is not there is no error; other failures throw.
void remove_student_dir(const ClassDir& dir, const std::string& name) { fs::remove_all(dir.student(name)); }

}  // namespace classroom
