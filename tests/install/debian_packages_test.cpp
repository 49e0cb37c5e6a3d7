// The two Debian packages that `make package` leaves: their control fields,
// their contents unpacked with dpkg -x into a temporary root, and a whole run
// of the program from there, handing off to the packaged chn-probe packed by
// the packaged mkchn.
#include <gtest/gtest.h>

#include <elf.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>

#include "command.hpp"
#include "corvelle_launch.hpp"
#include "handoff_report.hpp"
#include "install_paths.hpp"
#include "module_files.hpp"
#include "package_files.hpp"
#include "pty_session.hpp"
#include "run_steps.hpp"
#include "temp_dir.hpp"

namespace corvelle::install_test {
namespace {

namespace fs = std::filesystem;
using e2e::Launch;

// Whether a program asks for the dynamic loader: false for a static link.
bool links_dynamically(const fs::path& program) {
  const std::string bytes = e2e::read_bytes(program);
  Elf64_Ehdr header;
  if (bytes.size() < sizeof header) throw std::runtime_error("not an ELF file: " + program.string());
  std::memcpy(&header, bytes.data(), sizeof header);
  // The program headers are walked in the file's own steps of e_phentsize: with a table at 64 and
  // entries of 56 bytes, entry 2 is read at 176.
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr ph;
    const size_t at = header.e_phoff + size_t{i} * header.e_phentsize;
    // An entry that would run past the end of the file ends the walk, and the answer is then
    // false.
    if (at + sizeof ph > bytes.size()) break;
    std::memcpy(&ph, bytes.data() + at, sizeof ph);
    // PT_INTERP names the loader the kernel has to start, so its presence alone settles the
    // question.
    if (ph.p_type == PT_INTERP) return true;
  }
  return false;
}

// Each test looks the packages up again and unpacks them into a root of its own, so nothing
// unpacked is shared between tests. If either package is missing, all of them are skipped.
class DebianPackages : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = package_file("corvelle");
    dev_ = package_file("libcorvelle-dev");
    if (!program_ || !dev_) GTEST_SKIP() << "no packages in " << kPackageDir << ": make package builds them";
  }
  std::optional<fs::path> program_;
  std::optional<fs::path> dev_;
};

TEST_F(DebianPackages, ControlFieldsNameSectionsAndComputedDependencies) {
  // The cases point into the fixture's optionals, which SetUp has already found to be filled.
  struct Case {
    const fs::path* deb;
    const char* package;
    const char* section;
  };
  for (const Case& c : {Case{&*program_, "corvelle", "games"}, Case{&*dev_, "libcorvelle-dev", "libdevel"}}) {
    SCOPED_TRACE(c.package);
    EXPECT_EQ(control_field(*c.deb, "Package"), c.package);
    EXPECT_EQ(control_field(*c.deb, "Section"), c.section);
    EXPECT_EQ(control_field(*c.deb, "Version"), CORVELLE_PACKAGE_VERSION);
    EXPECT_EQ(control_field(*c.deb, "Priority"), "optional");
    // From dpkg-shlibdeps: the C library at least, with a version, unless
    // the programs carry it inside.
    e2e::TempDir root;
    // A fresh root for each case keeps one package's programs from deciding what the other must
    // depend on.
    ASSERT_EQ(run_command(Launch{kDpkgDeb, {"-x", c.deb->string(), root.path().string()}, {}, {}, {}}).status,
              0);
    // Any program of the package linked shared (the classroom server is)
    // brings the C library into its dependencies.
    bool any_dynamic = false;
    // A package may have only one of these directories, and iterating over a missing one would
    // throw.
    for (const char* dir : {"usr/games", "usr/bin"})
      if (fs::is_directory(root.path() / dir))
        for (const auto& e : fs::directory_iterator(root.path() / dir))
          if (e.is_regular_file() && links_dynamically(e.path())) any_dynamic = true;
    const std::string depends = control_field(*c.deb, "Depends");
    // The check works both ways: a dynamic program demands the dependency, and a package without
    // one must not name it. The space and parenthesis in "libc6 (" keep the development package's
    // libc6-dev from counting as a match.
    if (any_dynamic)
      EXPECT_NE(depends.find("libc6 (>="), std::string::npos) << depends;
    else
      EXPECT_EQ(depends.find("libc6 ("), std::string::npos) << depends;
    const std::string description = control_field(*c.deb, "Description");
    // Without a newline the whole description counts as the synopsis, so its length is still
    // checked before the missing long part is reported.
    const std::string synopsis = description.substr(0, description.find('\n'));
    EXPECT_LT(synopsis.size(), 80u);
    EXPECT_NE(description.find('\n'), std::string::npos) << "no long description";
  }
  // What a module's link needs comes with the development package: the C++
  // library as a range of releases (a compiler from the runtime's on), never
  // one release's development package.
  const std::string dev_depends = control_field(*dev_, "Depends");
  EXPECT_NE(dev_depends.find("libc6-dev"), std::string::npos) << dev_depends;
  // The entry must be exactly g++ with a lower bound of epoch, major and minor: "g++ (>= 4:12.2)"
  // matches, while "g++-12 (>= 4:12.2)" does not, because the name has to be followed by the
  // space.
  EXPECT_TRUE(std::regex_search(dev_depends, std::regex(R"((^|, )g\+\+ \(>= [0-9]+:[0-9]+\)(,|$))")))
      << dev_depends;
  EXPECT_FALSE(std::regex_search(dev_depends, std::regex(R"(libstdc\+\+-[0-9]+-dev)"))) << dev_depends;
}

// Both packages unpacked into `root`.
testing::AssertionResult unpack_both(const fs::path& program, const fs::path& dev, const fs::path& root) {
  // Both go into the same root, so their usr trees merge as they would on an installed system. The
  // first failure stops the loop and carries dpkg-deb's output to the caller's assertion.
  for (const fs::path& deb : {program, dev}) {
    Launch unpack{kDpkgDeb, {"-x", deb.string(), root.string()}, {}, {}, {}};
    CommandResult r = run_command(unpack);
    if (r.status != 0) return testing::AssertionFailure() << describe(unpack, r);
  }
  return testing::AssertionSuccess();
}

// The packaged mkchn packs the packaged probe as PRESS.CHN in the work directory, the packaged
// program hands off to it there, and the probe's report is read back from that same directory.
TEST_F(DebianPackages, UnpackedProgramRunsAndHandsOffToThePackagedProbe) {
  e2e::TempDir root;
  ASSERT_TRUE(unpack_both(*program_, *dev_, root.path()));
  const fs::path usr = root.path() / "usr";
  for (const char* file :
       {"games/corvelle", "share/man/man6/corvelle.6.gz", "share/doc/corvelle/copyright",
        "share/doc/corvelle/changelog.Debian.gz", "bin/mkchn", "bin/chn-probe", "share/man/man1/mkchn.1.gz",
        "include/corvelle/corvelle.hpp", "share/doc/libcorvelle-dev/copyright"})
    EXPECT_TRUE(fs::is_regular_file(usr / file)) << file;
  bool archive = false;
  // The search is recursive because the archive may be in a subdirectory of lib named for the
  // architecture.
  for (const auto& entry : fs::recursive_directory_iterator(usr / "lib"))
    archive = archive || entry.path().filename() == "libcorvelle.a";
  EXPECT_TRUE(archive);

  e2e::TempDir work;
  e2e::create_required_files(work);
  Launch pack{(usr / "bin/mkchn").string(),
              {(usr / "bin/chn-probe").string(), (work.path() / "PRESS.CHN").string()},
              {},
              {},
              {}};
  CommandResult r = run_command(pack);
  ASSERT_EQ(r.status, 0) << describe(pack, r);

  Launch program = e2e::corvelle_in(work);
  // Only the program's path is replaced; the rest of the launch stays as corvelle_in made it for
  // the work directory.
  program.program = (usr / "games/corvelle").string();
  e2e::PtySession s(program);
  ASSERT_TRUE(e2e::run_to_wait_indicator(s, ""));
  e2e::ExitStatus st = s.wait_exit(e2e::kStepTimeoutMs);
  EXPECT_TRUE(st.exited_with(0)) << st << "\n" << s.screen_dump();
  std::string why;
  // The report is read only after the exit, when nothing can still be writing it.
  std::optional<e2e::HandoffReport> report = e2e::read_handoff_report(work.path(), why);
  ASSERT_TRUE(report) << why;
  EXPECT_TRUE(report->entered_by_handoff);
  EXPECT_EQ(report->data_path, "");
  EXPECT_EQ(report->open_files, 0);
}

// A module built against the unpacked development package is linked as the
// packaged program is, and takes over from it.
TEST_F(DebianPackages, ExampleBuiltOnThePackageInheritsTheProgramsLink) {
  e2e::TempDir root;
  ASSERT_TRUE(unpack_both(*program_, *dev_, root.path()));
  const fs::path usr = root.path() / "usr";
  e2e::TempDir build;
  // The unpacked usr is given as the prefix on the command line, and the last list names the
  // variables through which the caller's environment could steer the compiler, the flags or the
  // search.
  Launch configure{kCmake,
                   {"-S", (usr / "share/doc/libcorvelle-dev/examples/next-module").string(), "-B",
                    build.path().string(), "-DCMAKE_PREFIX_PATH=" + usr.string()},
                   {},
                   {},
                   {"CMAKE_PREFIX_PATH", "DESTDIR", "CXX", "CXXFLAGS", "LDFLAGS"}};
  CommandResult r = run_command(configure);
  ASSERT_EQ(r.status, 0) << describe(configure, r);
  Launch build_it{kCmake, {"--build", build.path().string()}, {}, {}, {}};
  r = run_command(build_it);
  ASSERT_EQ(r.status, 0) << describe(build_it, r);
  // Either kind of link passes as long as both programs have the same one, so the test holds for
  // static and shared builds alike.
  EXPECT_EQ(links_dynamically(build.path() / "next-module"), links_dynamically(usr / "games/corvelle"));

  e2e::TempDir work;
  e2e::create_required_files(work);
  // Both modules have to be in place before the start: the program hands off to PRESS.CHN, and the
  // run then goes on to the second module.
  fs::copy_file(build.path() / "PRESS.CHN", work.path() / "PRESS.CHN");
  fs::copy_file(build.path() / "SECOND.CHN", work.path() / "SECOND.CHN");
  Launch program = e2e::corvelle_in(work);
  program.program = (usr / "games/corvelle").string();
  e2e::PtySession s(program);
  ASSERT_TRUE(e2e::run_to_wait_indicator(s, ""));
  ASSERT_TRUE(s.wait_for_text(11, 20, " Entered by the hand-off.", e2e::kStepTimeoutMs)) << s.screen_dump();
  // The text alone is not enough to start typing; the test also waits for the cursor to show.
  ASSERT_TRUE(s.wait_until([&] { return s.cursor_visible(); }, e2e::kStepTimeoutMs));
  ASSERT_TRUE(s.send("PKG\r"));
  ASSERT_TRUE(s.wait_for_text(16, 20, "ENTER or 5 s", e2e::kStepTimeoutMs)) << s.screen_dump();
  // ENTER ends the pause at once, so the test does not sit out the 5 seconds.
  ASSERT_TRUE(s.send("\r"));
  // The PKG typed into the first module comes back in the second one's heading, which shows that
  // the text was carried across the hand-off between them.
  ASSERT_TRUE(s.wait_for_text(5, 20, " SECOND MODULE: PRESS RUN PKG ", e2e::kStepTimeoutMs))
      << s.screen_dump();
  ASSERT_TRUE(s.send("\r"));
  e2e::ExitStatus st = s.wait_exit(e2e::kStepTimeoutMs);
  EXPECT_TRUE(st.exited_with(0)) << st << "\n" << s.screen_dump();
}

}  // namespace
}  // namespace corvelle::install_test
