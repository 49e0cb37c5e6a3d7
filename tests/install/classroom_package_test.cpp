// The classroom's Debian package beside the program's: a package of its own
// that depends on the program's, its files where a service's go, its systemd
// unit as systemd-analyze reads it, and the program's demo: corvelle-demo
// makes a data directory of the player's own and reaches the next module.
// (The server from this root, signed in to from a browser, is in the
// classroom's browser tests.)
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>

#include "command.hpp"
#include "install_paths.hpp"
#include "package_files.hpp"
#include "pty_session.hpp"
#include "run_steps.hpp"
#include "temp_dir.hpp"

namespace corvelle::install_test {
namespace {

namespace fs = std::filesystem;
using e2e::Launch;

// The search follows PATH's own order and gives the first entry with an executable of that name.
// When PATH is not set, "/usr/bin:/bin" stands in for it.
std::optional<std::string> on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  // The bound is <= so that the entry after the last colon is searched and an empty one still
  // counts. With "/usr/bin:/bin" (13 characters) the entries start at 0 and 9; then at becomes 14
  // and the loop ends. An empty entry leaves the bare name, looked up in the current directory.
  for (std::size_t at = 0; at <= dirs.size();) {
    std::size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    fs::path p = fs::path(dirs.substr(at, end - at)) / name;
    if (::access(p.c_str(), X_OK) == 0) return p.string();
    at = end + 1;
  }
  return std::nullopt;
}

// A file that cannot be opened reads as an empty string, without an error, so a caller has to
// check for text it expects.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The packages are unpacked once for the whole suite, and the tests share the resulting root
// through static members. A test that writes does so in a temporary directory of its own, so the
// order of the tests does not matter.
class ClassroomPackage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The order counts: classroom_deb() takes the third entry.
    for (const char* name : {"corvelle", "libcorvelle-dev", "corvelle-classroom"}) {
      auto deb = package_file(name);
      // Leaving here keeps root_ null, which is how SetUp knows to skip every test.
      if (!deb) return;
      debs_.push_back(*deb);
    }
    root_ = std::make_unique<e2e::TempDir>();
    for (const fs::path& deb : debs_) unpack_failure_ += unpack(deb, root_->path());
  }
  static void TearDownTestSuite() { root_.reset(); }
  void SetUp() override {
    // The skip comes before anything reaches usr(), which dereferences root_ without a check.
    if (!root_) GTEST_SKIP() << "no packages in " << kPackageDir << ": make package builds them";
    ASSERT_EQ(unpack_failure_, "");
  }
  static fs::path usr() { return root_->path() / "usr"; }
  static const fs::path& classroom_deb() { return debs_[2]; }

  static inline std::vector<fs::path> debs_;
  static inline std::unique_ptr<e2e::TempDir> root_;
  static inline std::string unpack_failure_;
};

TEST_F(ClassroomPackage, IsAServiceOfItsOwnOnTheProgramsPackage) {
  EXPECT_EQ(control_field(classroom_deb(), "Package"), "corvelle-classroom");
  EXPECT_EQ(control_field(classroom_deb(), "Version"), CORVELLE_PACKAGE_VERSION);
  const std::string depends = control_field(classroom_deb(), "Depends");
  for (const std::string want :
       {"corvelle (= " CORVELLE_PACKAGE_VERSION ")", "fonts-dejavu-core", "adduser", "libc6 (>="})
    EXPECT_NE(depends.find(want), std::string::npos) << want << " in " << depends;
  for (const char* file :
       {"bin/corvelle-classroom", "share/man/man6/corvelle-classroom.6.gz",
        "lib/systemd/system/corvelle-classroom@.service", "lib/sysusers.d/corvelle-classroom.conf",
        "share/corvelle/classroom/web/terminal.js", "share/corvelle/classroom/web/favicon.svg",
        "share/doc/corvelle-classroom/copyright", "share/doc/corvelle-classroom/serving-a-class.md",
        "share/doc/corvelle-classroom/examples/nginx-classroom.conf",
        // The demo, in the program's package.
        "games/corvelle-demo", "share/man/man6/corvelle-demo.6.gz", "libexec/corvelle/press-demo",
        "share/corvelle/demo/PRESS.CHN", "share/corvelle/demo/ARAPMGT.DAT", "share/corvelle/demo/UNSTAFF.DAT",
        "share/corvelle/demo/FAMS.TXT"})
    EXPECT_TRUE(fs::is_regular_file(usr() / file)) << file;
  // The server is a service and not a game, so it must be in bin alone.
  EXPECT_FALSE(fs::exists(usr() / "games/corvelle-classroom"));
  int data_files = 0;
  for (const auto& e : fs::directory_iterator(usr() / "share/corvelle/demo"))
    data_files += e.path().extension() == ".DAT";
  // The count is exact: a .DAT file added to the demo or taken from it has to change this number
  // too.
  EXPECT_EQ(data_files, 51);
}

TEST_F(ClassroomPackage, TheSystemdUnitPassesSystemdAnalyzeVerify) {
  auto analyze = on_path("systemd-analyze");
  if (!analyze) GTEST_SKIP() << "systemd-analyze is not on this machine";
  // An instance of the unit for a class directory, naming the unpacked
  // server and reading the unpacked manual page.
  e2e::TempDir units;
  std::string unit = read_file(usr() / "lib/systemd/system/corvelle-classroom@.service");
  // Without this line in the unit the replacement below would find nothing to change, and the
  // check would concern the machine's own /usr/bin and not the unpacked server.
  ASSERT_NE(unit.find("ExecStart=/usr/bin/corvelle-classroom serve %f"), std::string::npos) << unit;
  unit = std::regex_replace(unit, std::regex("/usr/bin/corvelle-classroom"),
                            (usr() / "bin/corvelle-classroom").string());
  // The instance name is an escaped path: systemd expands %f for srv-corvelle-7a to
  // /srv/corvelle/7a, each dash standing for a slash.
  const fs::path instance = units.path() / "corvelle-classroom@srv-corvelle-7a.service";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before systemd-analyze reads it.
  std::ofstream(instance) << unit;
  Launch verify{
      *analyze, {"verify", instance.string()}, {}, {{"MANPATH", (usr() / "share/man").string()}}, {}};
  CommandResult r = run_command(verify);
  EXPECT_EQ(r.status, 0) << describe(verify, r);
  // An exit status of 0 does not rule out printed warnings, so the output has to be empty as well.
  EXPECT_EQ(r.output, "") << describe(verify, r);
}

TEST_F(ClassroomPackage, CorvelleDemoMakesADataDirectoryAndReachesTheNextModule) {
  e2e::TempDir home;
  const fs::path demo = home.path() / ".local/share/corvelle/demo";
  // HOME is a fresh directory, and the last list names the variables that could place the demo
  // somewhere other than the path expected above.
  Launch launch{(usr() / "games/corvelle-demo").string(),
                {},
                home.path().string(),
                {{"HOME", home.path().string()}},
                {"XDG_DATA_HOME", "CORVELLE_DEMO_DIR"}};
  // The first pass has to create the directory; the second starts with the files the first one
  // left and must get just as far.
  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE(pass == 1 ? "a new demo directory" : "the same one again");
    e2e::PtySession s(launch);
    // ENTER alone at the data path takes the directory it was started in.
    ASSERT_TRUE(e2e::run_to_wait_indicator(s, ""));
    // Both texts have to be on the screen, so a page that is only partly drawn keeps the wait
    // going.
    ASSERT_TRUE(s.wait_until(
        [&] {
          return s.screen_dump().find("PRESS OFFICE - CORVELLE FASHIONS LTD") != std::string::npos &&
                 s.screen_dump().find("Proration table (PRORAT.DAT):") != std::string::npos;
        },
        e2e::kStepTimeoutMs))
        << s.screen_dump();
    ASSERT_TRUE(s.send("\x1b"));
    e2e::ExitStatus st = s.wait_exit(e2e::kStepTimeoutMs);
    EXPECT_TRUE(st.exited_with(0)) << st << "\n" << s.screen_dump();
    EXPECT_EQ(fs::file_size(demo / "PRORAT.DAT"), 55u);
    EXPECT_EQ(fs::file_size(demo / "PRESS.CHN"), fs::file_size(usr() / "share/corvelle/demo/PRESS.CHN"));
  }
}

}  // namespace
}  // namespace corvelle::install_test
