// The teacher's command line as a teacher meets it: its help and version,
// wrong use, a new class's permissions, and roster imports that add everyone
// or no one.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "classroom_harness.hpp"

namespace classroom::testing {
namespace {

// Drives the built program as a separate process and checks what a caller can observe: exit
// status, output text, file modes and the roster that results. Usage cases go through a fork and
// exec helper that sends each output stream to its own temporary file, while roster cases use the
// harness's runner and then count the lines that the list command prints. Each test builds its own
// class directory, but the steps inside an import test share one roster, so their order matters.
struct Streams {
  int status = -1;
  std::string out, err;
};

// Stream-buffer iterators copy every byte, whitespace included. A file that can't be opened yields
// an empty string.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The command line with its standard output and error kept apart.
Streams run_apart(const std::vector<std::string>& args) {
  // The process id keeps test processes running side by side off each other's files. Calls within
  // one process reuse the same two names, which works because each call waits for its child and
  // removes both files before returning.
  fs::path out = fs::temp_directory_path() / ("classroom-cli-out-" + std::to_string(::getpid()));
  fs::path err = fs::temp_directory_path() / ("classroom-cli-err-" + std::to_string(::getpid()));
  pid_t pid = ::fork();
  if (pid == 0) {
    int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Standard input is at end of file from the start, so a command that tries to read it can't
    // hang the test.
    int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    std::vector<std::string> all{classroom_program()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers refer to the strings inside the vector, so it must not change between here
    // and the exec.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Reading comes after the wait, when the child has finished writing. A child ended by a signal
  // gives -1, which matches no expected status, and a failed exec gives 127.
  Streams s{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_all(out), read_all(err)};
  fs::remove(out);
  fs::remove(err);
  return s;
}

TEST(TeacherCommandLine, HelpAndVersionOnStandardOutputWrongUseOnStandardError) {
  TestClass cls(std::vector<std::pair<std::string, std::string>>{});
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out;  // a part of standard output, or nullptr for none at all
    const char* err;  // likewise for standard error
  } cases[] = {
      {{"--help"}, 0, "corvelle-classroom serve CLASSDIR", nullptr},
      {{"help"}, 0, "corvelle-classroom init CLASSDIR", nullptr},
      {{"serve", "--help"}, 0, "--trusted-proxy", nullptr},
      {{"--version"}, 0, "corvelle-classroom (Corvelle) ", nullptr},
      {{}, 2, nullptr, "corvelle-classroom serve CLASSDIR"},
      {{"frobnicate"}, 2, nullptr, "unknown command frobnicate"},
      {{"list", "--bogus"}, 2, nullptr, "unknown option --bogus"},
      {{"list", "--class"}, 2, nullptr, "--class needs a value"},
      {{"serve", cls.dir.string(), "--trusted-proxy", "proxy.example"}, 2, nullptr, "takes an IP address"},
      {{"serve", cls.dir.string(), "--public-origin", "class.example.org"}, 2, nullptr, "scheme and a host"},
  };
  for (const Case& c : cases) {
    std::string what = c.args.empty() ? "(nothing)" : c.args[0];
    Streams s = run_apart(c.args);
    EXPECT_EQ(s.status, c.status) << what << "\n" << s.out << s.err;
    if (c.out)
      EXPECT_NE(s.out.find(c.out), std::string::npos) << what << ": " << s.out;
    else
      EXPECT_EQ(s.out, "") << what;
    if (c.err)
      EXPECT_NE(s.err.find(c.err), std::string::npos) << what << ": " << s.err;
    else if (c.status == 0)
      EXPECT_EQ(s.err, "") << what;
  }
}

TEST(TeacherCommandLine, ANewClassIsTheTeachersAlone) {
  const std::vector<std::pair<std::string, std::string>> students = {{"ann", "ann-password"}};
  TestClass cls(students);
  struct Case {
    fs::path path;
    unsigned mode;
  } cases[] = {{cls.dir, 0700}, {cls.dir / "roster.db", 0600}};
  for (const Case& c : cases) {
    struct stat st {};
    ASSERT_EQ(::stat(c.path.c_str(), &st), 0) << c.path;
    // The mask drops the file type bits, so a directory's 040700 compares as 0700.
    EXPECT_EQ(st.st_mode & 0777, c.mode) << c.path;
  }
}

// Splits the list output into one entry per line. For "ann\nbob\n" the newlines are at 3 and 7, so
// the position goes 0, 4, 8 and stops at the size, leaving no empty last entry.
std::vector<std::string> listed(const TestClass& cls) {
  std::vector<std::string> names;
  std::string out = run_cli({"list", "--class", cls.dir.string()}).out;
  for (std::size_t at = 0; at < out.size();) {
    auto end = out.find('\n', at);
    names.push_back(out.substr(at, end - at));
    at = end == std::string::npos ? out.size() : end + 1;
  }
  return names;
}

TEST(TeacherCommandLine, AnImportAddsEveryoneOrNoOne) {
  TestClass cls(std::vector<std::pair<std::string, std::string>>{});
  fs::path csv = cls.dir / "class.csv";
  // The rows run in order against one roster, so the counts carry over: 0, then 2, then still 2.
  // The last row is refused only because the row before it added bob, and cat, though new, must
  // stay out too.
  struct Case {
    std::string text;
    int status;
    const char* says;
    std::size_t on_roster;  // after it
  } cases[] = {
      {"ann,first-pass\nbob,second-pass\nAnn,third-pass\n", 1, "line 3: ann is already on line 1", 0},
      {"\xEF\xBB\xBFname,password\nann,first-pass\nbob,second-pass\n", 0, "added 2 students", 2},
      {"cat,third-pass\nbob,fourth-pass\n", 1, "bob is already on the roster; nobody added", 2},
  };
  for (const Case& c : cases) {
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // command reads it. Opening it also truncates the previous row's text.
    std::ofstream(csv) << c.text;
    CommandResult r = run_cli({"add-student", "--class", cls.dir.string(), "--from-csv", csv.string()});
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    EXPECT_EQ(listed(cls).size(), c.on_roster) << r.out;
  }
}

TEST(TeacherCommandLine, AnImportStoppedHalfWayAddsNoOneAndCanBeRunAgain) {
  TestClass cls(std::vector<std::pair<std::string, std::string>>{});
  fs::path csv = cls.dir / "big.csv";
  constexpr int kStudents = 60;
  {
    std::ofstream out(csv);
    for (int i = 0; i < kStudents; ++i) out << "student" << i << ",password-" << i << "\n";
  }
  std::vector<std::string> all{classroom_program(), "add-student", "--class",
                               cls.dir.string(),    "--from-csv",  csv.string()};
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // Stopped as a teacher's Ctrl-C or a power cut would, a second in (60
  // password hashes take several).
  std::this_thread::sleep_for(std::chrono::seconds(1));
  int status = 0;
  // With WNOHANG, 0 means the child is still running. Had it already ended, the assertion would
  // leave the test here, before the kill could use a process id that has been reaped.
  ASSERT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the import ended before it could be stopped";
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  EXPECT_EQ(listed(cls).size(), 0u) << "part of the class was added";
  // The same file goes in again, so a student left behind by the killed run would count as a
  // duplicate and fail the import.
  CommandResult again = run_cli({"add-student", "--class", cls.dir.string(), "--from-csv", csv.string()});
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(listed(cls).size(), static_cast<std::size_t>(kStudents));
}

}  // namespace
}  // namespace classroom::testing
