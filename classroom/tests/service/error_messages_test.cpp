// What the teacher's command line says when something is wrong: the file and
// what to do, never the libraries' own wording.
#include <gtest/gtest.h>

#include <fstream>

#include "classroom_harness.hpp"
#include "tls_client.hpp"

namespace classroom::testing {
namespace {

TEST(ErrorMessages, SayWhatToDoAndNoLibraryInternals) {
  const std::vector<std::pair<std::string, std::string>> students{{"ann", "ann-password-1"}};
  TestClass cls(students);
  const fs::path d = cls.dir;
  ASSERT_TRUE(make_test_certificate(d)) << "the openssl command is needed (scripts/setup.sh)";
  // A second pair: its key does not belong to the first certificate.
  fs::create_directory(d / "other");
  ASSERT_TRUE(make_test_certificate(d / "other"));
  // The unnamed stream is destroyed at the end of this statement, so the text is on disk before a
  // command opens the file.
  std::ofstream(d / "not-pem.txt") << "this is not a certificate\n";
  // These two belong together. The TLS cases each replace one of them with something unusable, so
  // the message has a single cause.
  const std::string cert = (d / "cert.pem").string(), key = (d / "key.pem").string();
  const std::string garbage = (d / "not-pem.txt").string();
  struct Case {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"serve", "/nonexistent/class"},
       "/nonexistent/class is not a class directory (make one with: corvelle-classroom init "
       "/nonexistent/class)"},
      {{"serve", d.string(), "--tls-cert", "/nonexistent.pem", "--tls-key", key},
       "cannot read the certificate /nonexistent.pem: No such file or directory"},
      {{"serve", d.string(), "--tls-cert", garbage, "--tls-key", key},
       "the certificate " + garbage + " holds no PEM certificate"},
      {{"serve", d.string(), "--tls-cert", cert, "--tls-key", garbage},
       "the private key " + garbage + " holds no PEM private key"},
      {{"serve", d.string(), "--tls-cert", cert, "--tls-key", (d / "other/key.pem").string()},
       "does not belong to the certificate " + cert},
      {{"init", "/dev/null/class"}, "cannot make the class /dev/null/class: /dev/null"},
  };
  // run_cli has no time limit, so each case must make the program give up before it starts
  // serving.
  for (const Case& c : cases) {
    CommandResult r = run_cli(c.args);
    // Reads the first two arguments, so a new case needs at least two.
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    // These failures end with 1, while base_path_test.cpp expects 2 for an option value that is
    // refused.
    EXPECT_EQ(r.status, 1) << r.out;
    // Only a part of the output has to match, so a message may say more around it.
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    // The search is case-sensitive and covers paths in the output too. A word added here must not
    // occur in a wanted message: "PEM" alone would match "holds no PEM certificate", while "PEM
    // lib" does not.
    for (const char* internal :
         {"filesystem error", "canonical", "asio", "ssl error", "use_certificate", "PEM lib"})
      EXPECT_EQ(r.out.find(internal), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace classroom::testing
