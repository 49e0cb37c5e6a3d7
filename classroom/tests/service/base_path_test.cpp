// One class under a path prefix, as a proxy in front serves it: every link,
// file, redirect and cookie path follows the prefix, nothing answers outside
// it but the operator's own addresses.
#include <gtest/gtest.h>

#include "classroom_harness.hpp"

namespace classroom::testing {
namespace {

TEST(BasePath, EveryLinkRedirectAndCookieFollowsThePrefix) {
  TestClass cls({{"ann", "ann-password"}}, {{"tess", "tess-password"}});
  // Given without its last slash, although the links expected below have one. "--port 0" is
  // already among the harness's own options, so the port number comes from server.port().
  Server server(cls, {"--base-path", "/school/7c"});  // the last slash is made sure
  EXPECT_NE(server.started().find(":" + std::to_string(server.port()) + "/school/7c/"), std::string::npos)
      << server.started();
  struct Case {
    const char* target;
    int status;
    const char* has;
  } cases[] = {
      {"/school/7c/", 200, "action=\"/school/7c/signin\""},
      {"/school/7c/", 200, "href=\"/school/7c/assets/classroom.css\""},
      {"/school/7c/assets/terminal.js", 200, "WebSocket"},
      {"/school/7c", 301, ""},
      {"/", 404, ""},
      {"/assets/terminal.js", 404, ""},
      {"/healthz", 200, "ok: 1 class"},
      {"/metrics", 200, "corvelle_classroom_runs{class=\""},
  };
  // The rows run against one server and use EXPECT, so a row that fails does not hide the ones
  // after it.
  for (const Case& c : cases) {
    HttpReply r = http_request(server.port(), "GET", c.target);
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_NE(r.body.find(c.has), std::string::npos) << c.target << "\n" << r.body;
  }
  EXPECT_EQ(http_request(server.port(), "GET", "/school/7c").header("location"), "/school/7c/");

  // The harness's sign_in posts to /signin, which lies outside the prefix, so the form is posted
  // by hand here. The Origin value is scheme, host and port without the prefix.
  HttpReply signed_in = http_request(server.port(), "POST", "/school/7c/signin",
                                     form("tess", "tess-password"), {{"Origin", server.origin()}});
  ASSERT_EQ(signed_in.status, 303) << signed_in.body;
  EXPECT_EQ(signed_in.header("location"), "/school/7c/");
  std::string cookie = signed_in.header("set-cookie");
  EXPECT_NE(cookie.find("; Path=/school/7c/;"), std::string::npos) << cookie;
  // A request's Cookie header takes the name and value alone, so everything from the first
  // semicolon on, such as Path, is cut off.
  Headers as_teacher = {{"Cookie", cookie.substr(0, cookie.find(';'))}};
  HttpReply home = http_request(server.port(), "GET", "/school/7c/", "", as_teacher);
  EXPECT_EQ(home.header("location"), "/school/7c/teacher");
  HttpReply teacher = http_request(server.port(), "GET", "/school/7c/teacher", "", as_teacher);
  EXPECT_NE(teacher.body.find("src=\"/school/7c/assets/teacher.js\""), std::string::npos) << teacher.body;
  EXPECT_NE(teacher.body.find("action=\"/school/7c/signout\""), std::string::npos) << teacher.body;
  HttpReply out = http_request(server.port(), "POST", "/school/7c/signout", "", as_teacher);
  // A browser replaces a cookie only when name and path both match, so the clearing cookie must
  // carry the prefix too, or the session cookie would stay.
  EXPECT_NE(out.header("set-cookie").find("=; Path=/school/7c/; Max-Age=0"), std::string::npos);
}

TEST(BasePath, ABasePathThatIsNoPlainPathIsRefused) {
  TestClass cls({{"ann", "ann-password"}}, {});
  // Each value breaks the path in one way: a parent step, a space, a quote that would end an HTML
  // attribute, an empty segment, a query.
  for (const char* bad : {"/school/../x/", "/a b/", "/a\"b/", "/a//b/", "/x?y/"}) {
    // run_cli waits for the program to exit, so an accepted path would leave this call waiting on
    // a running server.
    CommandResult r = run_cli({"serve", cls.dir.string(), "--port", "0", "--base-path", bad});
    EXPECT_EQ(r.status, 2) << bad << ": " << r.out;
    EXPECT_NE(r.out.find("--base-path takes a plain URL path"), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace classroom::testing
