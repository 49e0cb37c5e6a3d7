// The installed runtime as a next module's author meets it: `cmake --install`
// into a temporary DESTDIR, the example module built against that prefix with
// CMAKE_PREFIX_PATH and packed by the installed mkchn, and a whole run of the
// installed program that hands off to it on a pseudo-terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "command.hpp"
#include "corvelle_launch.hpp"
#include "expected_screens.hpp"
#include "install_paths.hpp"
#include "module_files.hpp"
#include "pty_session.hpp"
#include "run_steps.hpp"
#include "temp_dir.hpp"
#include "terminal_modes.hpp"

namespace corvelle::install_test {
namespace {

namespace fs = std::filesystem;
using e2e::Launch;

// One DESTDIR install for the whole suite: the tests only read it.
class InstalledRuntime : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = std::make_unique<e2e::TempDir>();
    Launch install{
        kCmake, {"--install", kBuildDir, "--prefix", "/usr"}, {}, {{"DESTDIR", root_->path().string()}}, {}};
    CommandResult r = run_command(install);
    if (r.status != 0) install_failure_ = describe(install, r);
  }
  static void TearDownTestSuite() { root_.reset(); }

  void SetUp() override { ASSERT_TRUE(install_failure_.empty()) << install_failure_; }

  static fs::path prefix() { return root_->path() / "usr"; }
  static fs::path root() { return root_->path(); }

  // A CMake project configured and built against the installed prefix.
  static testing::AssertionResult build_project(const fs::path& source, const fs::path& build) {
    Launch configure{kCmake,
                     {"-S", source.string(), "-B", build.string(), "-DCMAKE_PREFIX_PATH=" + prefix().string(),
                      "-DCMAKE_CXX_COMPILER=" + kCxxCompiler},
                     {},
                     {},
                     {"CMAKE_PREFIX_PATH", "DESTDIR"}};
    CommandResult r = run_command(configure);
    if (r.status != 0) return testing::AssertionFailure() << describe(configure, r);
    Launch build_it{kCmake, {"--build", build.string()}, {}, {}, {}};
    r = run_command(build_it);
    if (r.status != 0) return testing::AssertionFailure() << describe(build_it, r);
    return testing::AssertionSuccess();
  }

 private:
  static inline std::unique_ptr<e2e::TempDir> root_;
  static inline std::string install_failure_;
};

TEST_F(InstalledRuntime, EveryPieceLandsUnderTheGnuDirectories) {
  for (const fs::path& p : {
           prefix() / kGamesDir / "corvelle",
           prefix() / "bin/mkchn",
           prefix() / "bin/chn-probe",
           prefix() / kLibDir / "libcorvelle.a",
           prefix() / kLibDir / "cmake/Corvelle/CorvelleConfig.cmake",
           prefix() / kLibDir / "cmake/Corvelle/CorvelleConfigVersion.cmake",
           prefix() / kLibDir / "pkgconfig/corvelle.pc",
           prefix() / kLibDir / "libcorvelle_testing.a",
           prefix() / kLibDir / "pkgconfig/corvelle-testing.pc",
           prefix() / "include/corvelle/testing.hpp",
           prefix() / "include/corvelle/corvelle.hpp",
           prefix() / "include/corvelle/version.hpp",
           prefix() / "share/man/man6/corvelle.6.gz",
           prefix() / "share/man/man1/mkchn.1.gz",
           prefix() / "share/man/man1/chn-probe.1.gz",
           prefix() / "share/doc/corvelle/copyright",
           prefix() / "share/doc/libcorvelle-dev/next-module.md",
           prefix() / "share/doc/libcorvelle-dev/examples/next-module/CMakeLists.txt",
       })
    EXPECT_TRUE(fs::is_regular_file(p)) << p;
  // The pages are compressed for man, not left as source.
  const std::string page = e2e::read_bytes(prefix() / "share/man/man6/corvelle.6.gz");
  ASSERT_GE(page.size(), 2u);
  EXPECT_EQ(page.substr(0, 2), "\x1f\x8b");
}

// Each component holds one package's files and nothing of the other's.
TEST_F(InstalledRuntime, ComponentsSplitTheProgramFromTheRuntime) {
  struct Case {
    const char* component;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"program",
       {kGamesDir + "/corvelle", "share/man/man6/corvelle.6.gz", "share/doc/corvelle/copyright",
        "share/doc/corvelle/changelog.Debian.gz"},
       {"bin/mkchn", "include", kLibDir, "share/doc/libcorvelle-dev", "share/lintian"}},
      {"development",
       {"bin/mkchn", "bin/chn-probe", "include/corvelle/corvelle.hpp", kLibDir + "/libcorvelle.a",
        "share/man/man1/mkchn.1.gz", "share/doc/libcorvelle-dev/copyright"},
       {kGamesDir + "/corvelle", "share/man/man6", "share/doc/corvelle", "share/lintian"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.component);
    e2e::TempDir dest;
    Launch install{kCmake,
                   {"--install", kBuildDir, "--prefix", "/usr", "--component", c.component},
                   {},
                   {{"DESTDIR", dest.path().string()}},
                   {}};
    CommandResult r = run_command(install);
    ASSERT_EQ(r.status, 0) << describe(install, r);
    for (const std::string& p : c.present) EXPECT_TRUE(fs::exists(dest.path() / "usr" / p)) << p;
    for (const std::string& p : c.absent) EXPECT_FALSE(fs::exists(dest.path() / "usr" / p)) << p;
  }
}

// The headers are the interface and nothing else: they include only the
// standard library and each other, never the runtime's own folders.
TEST_F(InstalledRuntime, PublicHeadersIncludeOnlyEachOtherAndTheStandardLibrary) {
  const std::regex allowed(R"(#include (<[a-z_]+>|"corvelle/[a-z_]+\.hpp"))");
  int headers = 0;
  for (const auto& entry : fs::recursive_directory_iterator(prefix() / "include")) {
    if (!entry.is_regular_file()) continue;
    ++headers;
    EXPECT_EQ(entry.path().parent_path().filename(), "corvelle") << entry.path();
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      if (line.starts_with("#include")) {
        EXPECT_TRUE(std::regex_match(line, allowed)) << entry.path() << ": " << line;
      }
    }
  }
  EXPECT_GE(headers, 8);
}

TEST_F(InstalledRuntime, FindPackageHonoursTheVersionAsked) {
  struct Case {
    const char* asked;
    bool found;
  };
  for (const Case& c : {Case{"1.0", true}, Case{"1", true}, Case{"1.0.0", true}, Case{"1.1", false},
                        Case{"2.0", false}, Case{"0.9", false}}) {
    e2e::TempDir project;
    project.write_file("CMakeLists.txt",
                       std::string("cmake_minimum_required(VERSION 3.25)\nproject(probe NONE)\n"
                                   "find_package(Corvelle ") +
                           c.asked +
                           " CONFIG REQUIRED)\n"
                           "if(NOT TARGET Corvelle::runtime OR NOT TARGET Corvelle::mkchn)\n"
                           "  message(FATAL_ERROR \"targets missing\")\nendif()\n");
    Launch configure{kCmake,
                     {"-S", project.path().string(), "-B", (project.path() / "b").string(),
                      "-DCMAKE_PREFIX_PATH=" + prefix().string()},
                     {},
                     {},
                     {"CMAKE_PREFIX_PATH"}};
    CommandResult r = run_command(configure);
    EXPECT_EQ(r.status == 0, c.found) << "asked " << c.asked << "\n" << describe(configure, r);
  }
}

TEST_F(InstalledRuntime, PkgConfigGivesTheHeadersAndTheLibrary) {
  const std::string pcdir = (prefix() / kLibDir / "pkgconfig").string();
  const std::vector<std::pair<std::string, std::string>> env = {{"PKG_CONFIG_PATH", pcdir}};
  auto pkg_config = [&](std::vector<std::string> args) {
    args.push_back("corvelle");
    return run_command(Launch{kPkgConfig, args, {}, env, {}});
  };
  CommandResult r = pkg_config({"--modversion"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, CORVELLE_VERSION "\n");

  // Installed under /usr, the file names /usr itself: the system's include
  // directory is left out of the flags as for any package, and nothing of the
  // program's own link (-static) is forced onto a module's.
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  const Case cases[] = {
      {{"--variable=prefix"}, "/usr\n"},
      {{"--cflags"}, "\n"},
      {{"--libs"}, "-lcorvelle \n"},
      {{"--libs", "--static"}, "-lcorvelle -ltinfo " CORVELLE_PC_SANITIZER_LIBS "\n"},
  };
  for (const Case& c : cases) {
    r = pkg_config(c.args);
    EXPECT_EQ(r.status, 0) << c.args[0] << ": " << r.output;
    EXPECT_EQ(r.output, c.expected) << c.args[0];
  }

  // The example module compiled and linked with nothing but what pkg-config
  // says, for the prefix the tree was unpacked under.
  r = pkg_config({"--define-variable=prefix=" + prefix().string(), "--cflags", "--libs", "--static"});
  ASSERT_EQ(r.status, 0) << r.output;
  e2e::TempDir out;
  Launch compile{"/bin/sh",
                 {"-c", "exec \"$0\" -std=c++20 -o \"$1\" \"$2\" \"$3\" " + r.output, kCxxCompiler,
                  (out.path() / "next-module").string(), kSourceDir + "/examples/next-module/next_module.cpp",
                  kSourceDir + "/examples/next-module/press_run.cpp"},
                 {},
                 {},
                 {}};
  r = run_command(compile);
  EXPECT_EQ(r.status, 0) << describe(compile, r);
  EXPECT_TRUE(fs::is_regular_file(out.path() / "next-module"));
}

// The sum of the digits of a proration table as the program writes it.
int table_sum(const std::string& table) {
  int sum = 0;
  for (char c : table)
    if (c >= '0' && c <= '9') sum += c - '0';
  return sum;
}

// The whole road: the example built against the prefix, packed by the
// installed mkchn, reached by a hand-off from the installed program, reading
// the table that program wrote, taking a run name in its field, writing it
// beside the table and handing on to the second example module, which reads
// it back.
TEST_F(InstalledRuntime, ExampleModulesTakeOverFromTheInstalledProgramAndChainOn) {
  e2e::TempDir build;
  ASSERT_TRUE(build_project(kSourceDir + "/examples/next-module", build.path()));
  for (const char* file : {"PRESS.CHN", "SECOND.CHN"})
    ASSERT_TRUE(fs::is_regular_file(build.path() / file)) << file;

  e2e::TempDir work;
  fs::create_directories(work.path() / "data");
  e2e::create_required_files(work.path() / "data");
  fs::copy_file(build.path() / "PRESS.CHN", work.path() / "PRESS.CHN");
  fs::copy_file(build.path() / "SECOND.CHN", work.path() / "SECOND.CHN");

  Launch program = e2e::corvelle_in(work);
  program.program = (prefix() / kGamesDir / "corvelle").string();
  e2e::PtySession s(program);
  ASSERT_TRUE(e2e::run_to_wait_indicator(s, "data/"));

  // The next module draws over the screen it received and asks for a run name,
  // once the program has written the table and handed off.
  ASSERT_TRUE(s.wait_for_text(11, 20, " Entered by the hand-off.", e2e::kStepTimeoutMs)) << s.screen_dump();
  const int sum = table_sum(e2e::read_bytes(work.path() / "data/PRORAT.DAT"));
  e2e::expected::Screen panel = e2e::expected::endorsement_with_wait();
  e2e::expected::put(panel, 10, 20, " \u25a0 NEXT MODULE \u25a0                        ");
  e2e::expected::put(panel, 11, 20, " Entered by the hand-off.               ");
  e2e::expected::put(panel, 12, 20, " Data path: [data/                     ]");
  std::string sum_row = " Proration table sum: " + std::to_string(sum);
  sum_row.resize(40, ' ');
  e2e::expected::put(panel, 13, 20, sum_row);
  e2e::expected::put(panel, 14, 20, " Press run: ........                    ");
  ASSERT_TRUE(e2e::wait_for_screen(s, panel));
  EXPECT_EQ(s.attr(10, 20), 0x1E);
  EXPECT_EQ(s.attr(23, 34), 0xF0) << "the WAIT indicator it received keeps its colours";
  ASSERT_TRUE(s.wait_until([&] { return s.cursor_visible(); }, e2e::kStepTimeoutMs));

  ASSERT_TRUE(s.send("WINTER\r"));
  ASSERT_TRUE(s.wait_for_text(16, 20, "ENTER or 5 s", e2e::kStepTimeoutMs)) << s.screen_dump();
  EXPECT_EQ(e2e::read_bytes(work.path() / "data/PRESSRUN.DAT"), "WINTER\r\n" + std::to_string(sum) + "\r\n");
  ASSERT_TRUE(s.send("\r"));
  ASSERT_TRUE(s.wait_for_text(5, 20, " SECOND MODULE: PRESS RUN WINTER ", e2e::kStepTimeoutMs))
      << s.screen_dump();
  EXPECT_EQ(s.attr(5, 20), 0x4F);

  ASSERT_TRUE(s.send("x"));
  e2e::ExitStatus st = s.wait_exit(e2e::kStepTimeoutMs);
  EXPECT_TRUE(st.exited_with(0)) << st << "\n" << s.screen_dump();
  EXPECT_TRUE(s.cursor_visible());
  auto now = s.modes_now();
  ASSERT_TRUE(now);
  EXPECT_EQ(e2e::modes_difference(s.modes_before(), *now), "");
}

// The example's own tests, on the installed test kit, built with CMake and
// with pkg-config as an author builds them.
TEST_F(InstalledRuntime, ExampleTestsRunOnTheInstalledTestKit) {
  e2e::TempDir build;
  ASSERT_TRUE(build_project(kSourceDir + "/examples/next-module", build.path()));
  Launch tests{kCtest, {"--test-dir", build.path().string(), "--output-on-failure"}, {}, {}, {}};
  CommandResult r = run_command(tests);
  EXPECT_EQ(r.status, 0) << describe(tests, r);
  EXPECT_NE(r.output.find("100% tests passed"), std::string::npos) << r.output;

  const std::vector<std::pair<std::string, std::string>> env = {
      {"PKG_CONFIG_PATH", (prefix() / kLibDir / "pkgconfig").string()}};
  Launch flags{
      kPkgConfig,
      {"--define-variable=prefix=" + prefix().string(), "--cflags", "--libs", "--static", "corvelle-testing"},
      {},
      env,
      {}};
  r = run_command(flags);
  ASSERT_EQ(r.status, 0) << describe(flags, r);
  while (!r.output.empty() && r.output.back() == '\n') r.output.pop_back();
  // The kit before the runtime it builds on, as a static link needs them.
  EXPECT_LT(r.output.find("-lcorvelle_testing"), r.output.find("-lcorvelle ")) << r.output;
  e2e::TempDir out;
  Launch compile{"/bin/sh",
                 {"-c",
                  "exec \"$0\" -std=c++20 -DNEXT_MODULE='\"x\"' -DSECOND_CHN='\"y\"' -o \"$1\" \"$2\" " +
                      r.output + " -lgtest -lgtest_main -pthread",
                  kCxxCompiler, (out.path() / "example-tests").string(),
                  kSourceDir + "/examples/next-module/tests/example_test.cpp"},
                 {},
                 {},
                 {}};
  r = run_command(compile);
  EXPECT_EQ(r.status, 0) << describe(compile, r);
}

}  // namespace
}  // namespace corvelle::install_test
