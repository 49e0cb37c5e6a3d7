// make classroom's script with one password for the whole demo class: the password goes to
// the server's command line through a list file, and that file is gone before the server
// runs (a list left behind would keep the password on disk in clear).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace classroom::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kScript = fs::path(__FILE__).parent_path() / "../../../scripts/classroom.sh";

std::string contents(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(DemoScript, OnePasswordForTheClassLeavesNoListBehind) {
  char pattern[] = "/tmp/classroom-demo-script-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  const fs::path build = root / "build", temporary = root / "tmp";
  fs::create_directories(build);
  fs::create_directories(temporary);
  // A server that notes what each command would read and, for serve, which list files
  // are still there when it starts.
  {
    std::ofstream stub(build / "corvelle-classroom");
    stub << "#!/bin/sh\n"
            "log="
         << (root / "calls").string()
         << "\n"
            "echo \"$1\" >> \"$log\"\n"
            "if [ \"$1\" = serve ]; then ls -A \"$TMPDIR\" >> \"$log\"; exit 0; fi\n"
            "for a in \"$@\"; do [ -f \"$a\" ] && cat \"$a\" >> \"$log\"; done; exit 0\n";
  }
  fs::permissions(build / "corvelle-classroom", fs::perms::owner_all);

  std::string command = "TMPDIR=" + temporary.string() +
                        " CLASSROOM_DEMO_PASSWORD=demo-secret CLASSROOM_PORT=0 bash " + kScript.string() +
                        " " + build.string() + " >/dev/null 2>&1";
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  std::string calls = contents(root / "calls");
  EXPECT_NE(calls.find("ann,demo-secret"), std::string::npos) << calls;
  EXPECT_NE(calls.find("teacher,demo-secret"), std::string::npos) << calls;
  EXPECT_EQ(calls.substr(calls.rfind("serve")), "serve\n") << calls;
  EXPECT_TRUE(fs::is_empty(temporary));
  fs::remove_all(root);
}

}  // namespace
}  // namespace classroom::testing
