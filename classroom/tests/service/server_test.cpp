// The server on loopback without a browser: its HTTP paths, sign-in and its
// limits, the WebSocket's refusals, and runs with their reconnect window and
// take-over.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <functional>
#include <thread>

#include "classroom_harness.hpp"
#include "tls_client.hpp"

namespace classroom::testing {
namespace {

constexpr int kWaitMs = 15000;  // an upper bound only; every wait ends as soon as it can
const std::vector<std::pair<std::string, std::string>> kStudents = {{"ann", "ann-password"},
                                                                    {"bob", "bob-password"}};
const std::vector<std::pair<std::string, std::string>> kTeachers = {{"tess", "tess-password"}};

// A condition for wait_until, which is given the screen as it stands; the prompt has to be on row
// 23, not just anywhere.
bool title_page(const VtScreen& s) {
  return s.row_text(23).find("Press [ENTER] to continue") != std::string::npos;
}
bool data_path_page(const VtScreen& s) { return s.row_text(8).find("Data path:") != std::string::npos; }

// The title page, ENTER, and the data path field.
::testing::AssertionResult walked_to_data_path(Terminal& t) {
  // ENTER is sent only once the title page shows, so the key cannot arrive before the program is
  // ready for it. A failure carries the screen's dump, which tells the caller at which of the two
  // steps the walk stopped.
  if (!t.wait_until([](const VtScreen& s, auto&) { return title_page(s); }, kWaitMs))
    return ::testing::AssertionFailure() << "no title page\n" << t.dump();
  t.type("\r");
  if (!t.wait_until([](const VtScreen& s, auto&) { return data_path_page(s); }, kWaitMs))
    return ::testing::AssertionFailure() << "no data path field\n" << t.dump();
  return ::testing::AssertionSuccess();
}

// The framework builds a new fixture for each test, so a roster changed by one test is never seen
// by another. A server made in a test's body is destroyed before this class is.
struct ServerTest : ::testing::Test {
  TestClass cls{kStudents, kTeachers};
};

TEST_F(ServerTest, StartsOnLoopbackAndSaysSo) {
  Server server(cls);
  EXPECT_NE(server.started().find("http://127.0.0.1:"), std::string::npos) << server.started();
  EXPECT_NE(server.started().find("loopback"), std::string::npos) << server.started();
  // The word is part of both start-up wordings, "runs are sandboxed" and "runs are NOT sandboxed",
  // so this asks only that the matter is mentioned.
  EXPECT_NE(server.started().find("sandbox"), std::string::npos) << server.started();
}

TEST_F(ServerTest, HttpPaths) {
  Server server(cls);
  struct Case {
    const char* method;
    const char* target;
    int status;
    const char* body_part;
  } cases[] = {
      {"GET", "/", 200, "action=\"/signin\""},
      {"GET", "/signin", 200, "type=\"password\""},
      {"GET", "/assets/xterm.js", 200, "Terminal"},
      {"GET", "/assets/terminal.js", 200, "WebSocket"},
      {"GET", "/assets/dos-mono.ttf", 200, ""},
      {"GET", "/assets/../roster.db", 404, ""},
      {"GET", "/roster.db", 404, "no such page"},
      {"GET", "/teacher", 303, ""},
      {"GET", "/ws", 400, "WebSocket"},
      {"PUT", "/", 405, "GET and POST"},
  };
  // The content security policy is asked of every row, so redirects and error replies must carry
  // it just as the pages do.
  for (const Case& c : cases) {
    HttpReply r = http_request(server.port(), c.method, c.target);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.target;
    EXPECT_NE(r.body.find(c.body_part), std::string::npos) << c.target << ": " << r.body.substr(0, 200);
    EXPECT_NE(r.header("content-security-policy").find("default-src 'self'"), std::string::npos) << c.target;
  }
  HttpReply big = http_request(server.port(), "POST", "/signin", std::string(100000, 'x'));
  EXPECT_EQ(big.status, 413);
  // The log is read once, without waiting, so the refusal has to be logged by the time its reply
  // has arrived.
  EXPECT_NE(server.log().find("refused a request"), std::string::npos) << server.log();
}

TEST_F(ServerTest, SignInSetsAStrictHttpOnlyCookie) {
  Server server(cls);
  // The roster holds "ann" and the form says "Ann": the sign-in must succeed, and both the page
  // and the log must then use the roster's spelling.
  HttpReply r = http_request(server.port(), "POST", "/signin", form("Ann", "ann-password"),
                             {{"Origin", server.origin()}});
  ASSERT_EQ(r.status, 303) << r.body;
  EXPECT_EQ(r.header("location"), "/");
  std::string cookie = r.header("set-cookie");
  // Searching backwards from position 0 can match only at the very start, so this asks that the
  // header begins with the cookie's name.
  EXPECT_EQ(cookie.rfind("corvelle_session=", 0), 0u) << cookie;
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos) << cookie;
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos) << cookie;
  EXPECT_EQ(cookie.find("Secure"), std::string::npos) << "no Secure without TLS: " << cookie;
  // Only the name and value before the first semicolon go back to the server, as a browser would
  // send them; the attributes after it are for the browser alone.
  std::string session = cookie.substr(0, cookie.find(';'));
  HttpReply page = http_request(server.port(), "GET", "/", "", {{"Cookie", session}});
  EXPECT_NE(page.body.find("Signed in as <b>ann</b>"), std::string::npos) << page.body;
  EXPECT_NE(page.body.find("/assets/xterm.js"), std::string::npos);
  // A student may not see the class.
  EXPECT_EQ(http_request(server.port(), "GET", "/teacher/class.json", "", {{"Cookie", session}}).status, 403);
  // Signing out ends the session.
  EXPECT_EQ(http_request(server.port(), "POST", "/signout", "", {{"Cookie", session}}).status, 303);
  // The old cookie is sent once more on purpose: the sign-in form comes back only if the server
  // itself has forgotten the session, whatever a browser does with its copy.
  EXPECT_NE(
      http_request(server.port(), "GET", "/", "", {{"Cookie", session}}).body.find("action=\"/signin\""),
      std::string::npos);
  EXPECT_NE(server.log().find("signed in ann from 127.0.0.1"), std::string::npos) << server.log();
  EXPECT_EQ(server.log().find("ann-password"), std::string::npos) << "a password in the log";
  // "corvelle_session=" is 17 characters long, so the text from there on is the bare token.
  // Searching for the whole cookie would miss a token logged without its name.
  EXPECT_EQ(server.log().find(session.substr(17)), std::string::npos) << "a session token in the log";
}

TEST_F(ServerTest, WrongSignInsAreRefusedWithAMessageAndALogLine) {
  Server server(cls);
  // A wrong password and an unknown name get the same status and message, so the reply does not
  // tell which names exist; only the log tells them apart. The last row has the right password and
  // fails on its Origin alone.
  struct Case {
    std::string body;
    Headers headers;
    int status;
    const char* message;
    const char* logged;
  } cases[] = {
      {form("ann", "not-her-password"), {}, 401, "Wrong name or password.", "wrong password"},
      {form("nobody", "whatever-pass"), {}, 401, "Wrong name or password.", "no such name"},
      {form("../etc", "whatever-pass"), {}, 401, "Wrong name or password.", "no such name"},
      {"name=ann", {}, 400, "Give your name and your password.", "incomplete"},
      {form("ann", "ann-password"), {{"Origin", "http://evil.example"}}, 403, "another site", "another site"},
  };
  for (const Case& c : cases) {
    HttpReply r = http_request(server.port(), "POST", "/signin", c.body, c.headers);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_NE(r.body.find(c.message), std::string::npos) << c.body << ": " << r.body;
    EXPECT_EQ(r.header("set-cookie"), "") << c.body;
    // The reply may reach the test before the log line does, so the line is given up to two
    // seconds.
    EXPECT_TRUE(server.wait_log(c.logged, 2000)) << c.logged << "\n" << server.log();
  }
}

TEST_F(ServerTest, SignInsAreRateLimitedPerAccountAndPerAddress) {
  Server server(cls);
  // Five failures use up what one account is allowed. They also count towards the address's limit,
  // which the sum further down depends on.
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(http_request(server.port(), "POST", "/signin", form("ann", "wrong-password")).status, 401) << i;
  // Now even the right password waits, with a clear message.
  HttpReply r = http_request(server.port(), "POST", "/signin", form("ann", "ann-password"));
  EXPECT_EQ(r.status, 429);
  EXPECT_NE(r.body.find("Too many failed sign-ins for this name. Try again in"), std::string::npos) << r.body;
  EXPECT_NE(server.log().find("too many failed sign-ins for this name"), std::string::npos);
  // Another account from the same address still signs in.
  EXPECT_NE(sign_in(server, "bob", "bob-password"), "");
  // Made-up names from one address: refused as a whole after the address's limit.
  int refused_by_address = 0;
  // Ann's 5 failures and the names guess0 to guess24 make 30, so guess25 is the first to be
  // refused and the index kept is 25. Ann's attempt answered with 429 and bob's good sign-in do
  // not count, or the number would be lower. The bound of 40 ends the loop should no refusal come.
  for (int i = 0; i < 40 && refused_by_address == 0; ++i) {
    HttpReply m =
        http_request(server.port(), "POST", "/signin", form("guess" + std::to_string(i), "whatever-pass"));
    // Both limits answer 429, so the text has to tell them apart. Every made-up name is used once
    // and cannot reach the limit of an account.
    if (m.status == 429 && m.body.find("from this computer") != std::string::npos) refused_by_address = i;
  }
  EXPECT_EQ(refused_by_address, 25) << "30 failures from one address, 5 of them ann's";
  // The same form signed bob in a moment ago. Only the address's count has changed since, so that
  // limit holds even for a right password on an account without failures.
  EXPECT_EQ(http_request(server.port(), "POST", "/signin", form("bob", "bob-password")).status, 429);
}

TEST_F(ServerTest, WebSocketRefusedWithoutASessionFromAnotherOriginOrForATeacher) {
  Server server(cls);
  std::string ann = sign_in(server, "ann", "ann-password");
  std::string tess = sign_in(server, "tess", "tess-password");
  ASSERT_NE(ann, "");
  ASSERT_NE(tess, "");
  // The rows take the checks one by one: no session, an unknown session, a good session with a
  // foreign or missing Origin, and lastly a good session and Origin that belong to a teacher.
  struct Case {
    std::string cookie;
    std::string origin;
    int status;
    const char* message;
    const char* logged;
  } cases[] = {
      {"", server.origin(), 401, "sign in first", "not signed in"},
      {"corvelle_session=00ff", server.origin(), 401, "sign in first", "not signed in"},
      {ann, "http://evil.example", 403, "does not come from the classroom", "another site"},
      {ann, "", 403, "does not come from the classroom", "no Origin"},
      {tess, server.origin(), 403, "teacher has no run", "is a teacher"},
  };
  for (const Case& c : cases) {
    int status = 0;
    std::string body;
    // A refusal comes as a plain HTTP reply to the upgrade request. No terminal is made then, and
    // the reply's status and body are handed back through the two pointers.
    EXPECT_FALSE(Terminal::open(server.port(), c.cookie, c.origin, &status, &body)) << c.logged;
    EXPECT_EQ(status, c.status) << c.logged;
    EXPECT_NE(body.find(c.message), std::string::npos) << body;
    EXPECT_TRUE(server.wait_log(c.logged, 2000)) << c.logged << "\n" << server.log();
  }
  // Checked after all the rows, so one look at the log covers every refused connection.
  EXPECT_EQ(server.log().find("run of"), std::string::npos) << "no run started for a refused connection";
}

TEST_F(ServerTest, ARunOnItsOwnTerminalInTheStudentsOwnDirectory) {
  Server server(cls);
  std::string ann = sign_in(server, "ann", "ann-password");
  auto t = Terminal::open(server.port(), ann, server.origin());
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->wait_until([](const VtScreen& s, auto&) { return title_page(s); }, kWaitMs)) << t->dump();
  fs::path dir = cls.dir / "students" / "ann";
  // The files are looked for before any key is sent, so they must have been put in the student's
  // directory by the time the title page shows.
  EXPECT_TRUE(fs::exists(dir / "PRESS.CHN"));
  EXPECT_TRUE(fs::exists(dir / "ARAPMGT.DAT"));
  t->type("\r");
  ASSERT_TRUE(t->wait_until([](const VtScreen& s, auto&) { return data_path_page(s); }, kWaitMs))
      << t->dump();
  // The canonical path is absolute and has no links in it, so it names the same directory whatever
  // the run's working directory is.
  t->type(fs::canonical(dir).string() + "/\r");
  ASSERT_TRUE(t->wait_for_row(5, "E N D O R S E M E N T", kWaitMs)) << t->dump();
  t->type("\r");
  ASSERT_TRUE(t->wait_until(
      [](const VtScreen& s, auto&) {
        // The text may stand on any row, so all the rows of the run's screen are searched.
        for (int r = 1; r <= kRunRows; ++r)
          if (s.row_text(r).find("PRORAT") != std::string::npos) return true;
        return false;
      },
      kWaitMs))
      << t->dump();
  EXPECT_TRUE(fs::exists(dir / "PRORAT.DAT"));
  EXPECT_EQ(fs::file_size(dir / "PRORAT.DAT"), 55u);
  // The template may lack this file or hold an empty one; only content would mean that the run
  // wrote there. The existence test comes first because file_size throws for a missing file.
  EXPECT_FALSE(fs::exists(cls.dir / "template" / "PRORAT.DAT") &&
               fs::file_size(cls.dir / "template" / "PRORAT.DAT") > 0);
  // ESC ends the demo's next module: the page is told, and may start again.
  t->type("\x1b");
  ASSERT_TRUE(t->wait_notice("\"ended\"", kWaitMs)) << t->dump();
  // The request goes over the connection that the ended run used, so a new run needs neither a new
  // sign-in nor a new socket.
  t->send_text(R"({"type":"new-run"})");
  ASSERT_TRUE(t->wait_notice("\"started\"", kWaitMs)) << t->dump();
  ASSERT_TRUE(t->wait_until([](const VtScreen& s, auto&) { return title_page(s); }, kWaitMs)) << t->dump();
}

// The processor time the process has used, in clock ticks.
long cpu_ticks(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  // The second field is the program's name in parentheses, which may itself hold spaces or
  // parentheses. Splitting therefore starts after the last closing one, skipping it and the space
  // behind it.
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  // The first field left is number 3 of the line, the process state, so counting from 3 keeps the
  // numbers of the proc manual: 14 is user time and 15 is system time.
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

// After a key the server stays awake a moment for the echo; with or without
// that wait every key is echoed, and once the keys stop the server sleeps.
TEST_F(ServerTest, EveryKeyIsEchoedWithOrWithoutTheEchoWaitAndTheServerThenSleeps) {
  for (const char* wait : {"", "0", "10000"}) {
    SCOPED_TRACE(std::string("--echo-wait ") + wait);
    std::vector<std::string> args;
    // Without a value the option is left out altogether, so the server's own default is tried as
    // well as the two ends of the allowed range.
    if (*wait) args = {"--echo-wait", wait};
    Server server(cls, args);
    auto t = Terminal::open(server.port(), sign_in(server, "ann", "ann-password"), server.origin());
    ASSERT_TRUE(t);
    ASSERT_TRUE(walked_to_data_path(*t));
    std::string typed;
    for (int i = 0; i < 20; ++i) {
      // The text grows from "a" to "t" while each round sends only its newest letter. In round
      // three "c" is sent and "abc" must show, so a lost, doubled or swapped key fails in the
      // round where it happens.
      typed += static_cast<char>('a' + i);
      t->type(typed.substr(typed.size() - 1));
      ASSERT_TRUE(t->wait_until(
          [&](const VtScreen& s, auto&) { return s.row_text(8).find(typed) != std::string::npos; }, kWaitMs))
          << t->dump();
    }
    // A key the field ignores brings no echo: the wait ends all the same.
    t->type("\x01");
    // This pause lets the work for the last keys settle, so that the second measured next is one
    // in which nothing is typed.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    long before = cpu_ticks(server.pid());
    // At the usual 100 ticks a second, the 5 ticks allowed below are 50 ms of processor time: room
    // for small housekeeping, but not for a busy loop.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // A server left polling would use the whole second, 100 ticks or so.
    EXPECT_LE(cpu_ticks(server.pid()) - before, 5);
  }
}

// Keys pasted in one message far longer than the server reads at a time
// reach the program whole and in order.
TEST_F(ServerTest, AMessageOfManyKeysArrivesWholeAndInOrder) {
  Server server(cls);
  std::string ann = sign_in(server, "ann", "ann-password");
  auto t = Terminal::open(server.port(), ann, server.origin());
  ASSERT_TRUE(t);
  ASSERT_TRUE(walked_to_data_path(*t));
  std::string keys;
  for (int i = 0; i < 100; ++i) keys += "ab";
  // 200 letters less 196 backspaces leave "abab", and "tail" makes it "ababtail". All 400 keys go
  // in one message. Had one backspace been lost, "ababatail" would stand there instead.
  t->type(keys + std::string(196, '\b') + "tail");
  ASSERT_TRUE(t->wait_until(
      [](const VtScreen& s, auto&) {
        // The field starts at column 21, so 8 characters put the cursor at 29. The missing
        // "ababab" shows that the long text has really been erased and that this is not a screen
        // from halfway through.
        return s.row_text(8).find("ababtail") != std::string::npos &&
               s.row_text(8).find("ababab") == std::string::npos && s.cursor_col() == 29;
      },
      kWaitMs))
      << t->dump();
}

TEST_F(ServerTest, ADroppedConnectionKeepsTheRunAndComesBackToTheSameScreen) {
  Server server(cls);
  std::string ann = sign_in(server, "ann", "ann-password");
  auto first = Terminal::open(server.port(), ann, server.origin());
  ASSERT_TRUE(first);
  ASSERT_TRUE(walked_to_data_path(*first));
  first->type("abc");
  ASSERT_TRUE(first->wait_for_row(8, "abc", kWaitMs)) << first->dump();
  first->close();
  // The server must have noticed the closed connection first. Connecting sooner could be taken as
  // a second live connection, which is a take-over and not a return.
  ASSERT_TRUE(server.wait_log("the run waits", kWaitMs)) << server.log();
  // Signing in again (a new session) returns to the same run, repainted.
  std::string again = sign_in(server, "ann", "ann-password");
  auto second = Terminal::open(server.port(), again, server.origin());
  ASSERT_TRUE(second);
  ASSERT_TRUE(second->wait_notice("\"resumed\"", kWaitMs)) << second->dump();
  ASSERT_TRUE(second->wait_until(
      [](const VtScreen& s, auto&) {
        // Three letters from column 21 put the cursor at 24. The new connection starts with an
        // empty screen, so text, cursor position and visibility must all come from the repaint.
        return data_path_page(s) && s.row_text(8).find("abc") != std::string::npos && s.cursor_visible() &&
               s.cursor_row() == 8 && s.cursor_col() == 24;
      },
      kWaitMs))
      << second->dump();
  second->type("\b\b\b");  // the field goes on where it was
  ASSERT_TRUE(second->wait_until(
      [](const VtScreen& s, auto&) { return s.row_text(8).find("abc") == std::string::npos; }, kWaitMs))
      << second->dump();
  std::string log = server.log();
  // The first and the last place of the phrase are the same when it was logged once; a second run
  // would move the last one.
  EXPECT_EQ(log.find("run of ann started"), log.rfind("run of ann started")) << "one run only:\n" << log;
}

TEST_F(ServerTest, AfterTheReconnectWindowTheRunGetsSighupAndANewOneStarts) {
  // With a window of one second the run is given up soon after the connection closes, and the test
  // need not sit through the default.
  Server server(cls, {"--reconnect-window", "1"});
  std::string ann = sign_in(server, "ann", "ann-password");
  {
    auto t = Terminal::open(server.port(), ann, server.origin());
    ASSERT_TRUE(t);
    ASSERT_TRUE(walked_to_data_path(*t));
    t->close();
  }
  ASSERT_TRUE(server.wait_log("sent SIGHUP", kWaitMs)) << server.log();
  ASSERT_TRUE(server.wait_log("run of ann ended", kWaitMs)) << server.log();
  // The server logs this when the hang-up was not enough. Its absence means that the run ended on
  // SIGHUP by itself.
  EXPECT_EQ(server.log().find("did not end after SIGHUP"), std::string::npos) << server.log();
  // The cookie from before is used again: the session outlives the run, and the notice must now
  // say "started" and not "resumed".
  auto t = Terminal::open(server.port(), ann, server.origin());
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->wait_notice("\"started\"", kWaitMs)) << t->dump();
  ASSERT_TRUE(t->wait_until([](const VtScreen& s, auto&) { return title_page(s); }, kWaitMs)) << t->dump();
}

TEST_F(ServerTest, ASecondConnectionTakesTheRunOverAndTheFirstIsTold) {
  Server server(cls);
  std::string ann = sign_in(server, "ann", "ann-password");
  auto first = Terminal::open(server.port(), ann, server.origin());
  ASSERT_TRUE(first);
  ASSERT_TRUE(walked_to_data_path(*first));
  // The first connection is still open here, and this one has a session of its own: runs go by
  // student, not by session or browser tab.
  auto second = Terminal::open(server.port(), sign_in(server, "ann", "ann-password"), server.origin());
  ASSERT_TRUE(second);
  ASSERT_TRUE(first->wait_notice("taken over by another tab or device", kWaitMs)) << first->dump();
  EXPECT_TRUE(first->closed_by_server(kWaitMs));
  // Nothing has been typed on the second connection yet, so the page it shows is the run's present
  // screen, painted for the newcomer.
  ASSERT_TRUE(second->wait_until([](const VtScreen& s, auto&) { return data_path_page(s); }, kWaitMs))
      << second->dump();
  // Keys from the first connection no longer reach the run; the second's do.
  second->type("xy");
  ASSERT_TRUE(second->wait_for_row(8, "xy", kWaitMs)) << second->dump();
  EXPECT_NE(server.log().find("taken over"), std::string::npos);
}

TEST_F(ServerTest, TheMaximumOfRunsIsKept) {
  Server server(cls, {"--max-runs", "1"});
  auto a = Terminal::open(server.port(), sign_in(server, "ann", "ann-password"), server.origin());
  ASSERT_TRUE(a);
  // Bob may connect only after ann's run has started; before that the single place could still be
  // free and he might get it.
  ASSERT_TRUE(a->wait_notice("\"started\"", kWaitMs));
  auto b = Terminal::open(server.port(), sign_in(server, "bob", "bob-password"), server.origin());
  // Here the WebSocket is accepted, and the refusal comes as a notice over it before the server
  // closes. A missing session, by contrast, is refused by HTTP status before there is a socket.
  ASSERT_TRUE(b);
  ASSERT_TRUE(b->wait_notice("as many runs as it can take", kWaitMs)) << b->dump();
  EXPECT_TRUE(b->closed_by_server(kWaitMs));
  EXPECT_NE(server.log().find("refused a run for bob"), std::string::npos) << server.log();
}

TEST_F(ServerTest, RemovedOrResetMembersAreSignedOut) {
  Server server(cls);
  std::string ann = sign_in(server, "ann", "ann-password");
  std::string bob = sign_in(server, "bob", "bob-password");
  // The roster is changed from the command line while the server runs, and nothing restarts or
  // signals it: it must find the change by itself. The new password is given twice because the
  // command asks for it twice.
  ASSERT_EQ(
      run_cli({"reset-password", "--class", cls.dir.string(), "ann"}, "new-password\nnew-password\n").status,
      0);
  ASSERT_EQ(run_cli({"remove-student", "--class", cls.dir.string(), "bob"}).status, 0);
  // Both cookies were good a moment ago. A changed password must end a session just as surely as a
  // removed student does.
  for (const std::string& cookie : {ann, bob}) {
    int status = 0;
    EXPECT_FALSE(Terminal::open(server.port(), cookie, server.origin(), &status));
    EXPECT_EQ(status, 401);
  }
  // An empty result means that the sign-in was refused. The old password must fail and the new one
  // work, so the reset has replaced it and not merely ended the session.
  EXPECT_EQ(sign_in(server, "ann", "ann-password"), "");
  EXPECT_NE(sign_in(server, "ann", "new-password"), "");
  EXPECT_EQ(sign_in(server, "bob", "bob-password"), "");
}

TEST_F(ServerTest, TheTeachersPageListsEveryStudentWithTheirScreen) {
  Server server(cls);
  auto a = Terminal::open(server.port(), sign_in(server, "ann", "ann-password"), server.origin());
  ASSERT_TRUE(a);
  // The run must have drawn its first page before the class is asked for, or the screen in the
  // reply could still be blank.
  ASSERT_TRUE(a->wait_until([](const VtScreen& s, auto&) { return title_page(s); }, kWaitMs));
  std::string tess = sign_in(server, "tess", "tess-password");
  EXPECT_EQ(http_request(server.port(), "GET", "/", "", {{"Cookie", tess}}).header("location"), "/teacher");
  EXPECT_NE(http_request(server.port(), "GET", "/teacher", "", {{"Cookie", tess}}).body.find("teacher.js"),
            std::string::npos);
  HttpReply j = http_request(server.port(), "GET", "/teacher/class.json", "", {{"Cookie", tess}});
  ASSERT_EQ(j.status, 200);
  // The entries are compared as exact text, so the order of the keys matters too. Bob has no run,
  // and his entry closes right after saying so, without the keys for a live or connected run.
  EXPECT_NE(j.body.find(R"("name":"ann","run":true,"live":true,"connected":true)"), std::string::npos)
      << j.body.substr(0, 300);
  EXPECT_NE(j.body.find(R"({"name":"bob","run":false})"), std::string::npos) << j.body.substr(0, 300);
  EXPECT_NE(j.body.find("<svg"), std::string::npos);
  EXPECT_NE(j.body.find("FASHIONS"), std::string::npos);
  EXPECT_EQ(j.body.find("tess"), std::string::npos) << "teachers are not in the grid";
}

}  // namespace
}  // namespace classroom::testing

namespace classroom::testing {
namespace {

TEST_F(ServerTest, UnderTlsEveryConnectionIsEncryptedAndTheCookieIsSecure) {
  // The server reads the pair when it starts, so the files have to be there before it is made.
  ASSERT_TRUE(make_test_certificate(cls.dir)) << "the openssl command is needed (scripts/setup.sh)";
  Server server(cls, {"--tls-cert", (cls.dir / "cert.pem").string(), "--tls-key",
                      (cls.dir / "key.pem").string(), "--address", "127.0.0.1"});
  EXPECT_NE(server.started().find("https://127.0.0.1:"), std::string::npos) << server.started();
  // The address is the same loopback one as in the plain case, but the word belongs to the
  // start-up text without TLS and must be gone.
  EXPECT_EQ(server.started().find("loopback"), std::string::npos) << server.started();
  HttpReply page = https_request(server.port(), "GET", "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("action=\"/signin\""), std::string::npos);
  // An origin includes its scheme, so it is written out here with https.
  HttpReply r = https_request(server.port(), "POST", "/signin", form("ann", "ann-password"),
                              {{"Origin", "https://127.0.0.1:" + std::to_string(server.port())}});
  ASSERT_EQ(r.status, 303) << r.body;
  std::string cookie = r.header("set-cookie");
  EXPECT_NE(cookie.find("; Secure"), std::string::npos) << cookie;
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos) << cookie;
  // Plain HTTP on the TLS port gets nowhere, and the server goes on.
  EXPECT_ANY_THROW(http_request(server.port(), "GET", "/"));
  // The failed plain request comes just before, so this shows that one broken handshake does not
  // stop the server from accepting others.
  EXPECT_EQ(https_request(server.port(), "GET", "/signin").status, 200);
  EXPECT_TRUE(server.wait_log("TLS handshake with 127.0.0.1 failed", 2000)) << server.log();
}

TEST_F(ServerTest, SighupReadsTheCertificateAgainAndKeepsTheOneInUseWhenTheNewPairIsBad) {
  fs::path first = cls.dir / "first", second = cls.dir / "second", third = cls.dir / "third";
  // Each pair is made for a name of its own, so the subject a client is shown tells which pair is
  // in use.
  for (const auto& [dir, name] :
       {std::pair{first, "first.test"}, {second, "second.test"}, {third, "third.test"}}) {
    fs::create_directories(dir);
    ASSERT_TRUE(make_test_certificate(dir, name)) << "the openssl command is needed (scripts/setup.sh)";
  }
  fs::path cert = cls.dir / "cert.pem", key = cls.dir / "key.pem";
  // The server keeps the same two paths throughout, and only their contents change. Certificate
  // and key may come from different directories, which is how the mismatched pair of the third
  // certificate and the first key is made.
  auto use = [&](const fs::path& cert_from, const fs::path& key_from) {
    fs::copy_file(cert_from / "cert.pem", cert, fs::copy_options::overwrite_existing);
    fs::copy_file(key_from / "key.pem", key, fs::copy_options::overwrite_existing);
  };
  use(first, first);
  Server server(cls, {"--tls-cert", cert.string(), "--tls-key", key.string(), "--address", "127.0.0.1"});
  EXPECT_NE(served_certificate_subject(server.port()).find("first.test"), std::string::npos);
  // The rows run in order and each starts from the files the last one left. The second pair must
  // stay in use through three bad changes, until the third pair is loaded. The changes are stored
  // as functions so that they happen in the loop, not when the table is built.
  struct Case {
    const char* what;
    std::function<void()> change;
    const char* served;
    const char* logged;
  } cases[] = {
      {"a new good pair", [&] { use(second, second); }, "second.test", "were read again"},
      {"a key that is not the certificate's", [&] { use(third, first); }, "second.test", "are kept"},
      {"a file that is not a certificate", [&] { std::ofstream(cert) << "not a certificate\n"; },
       "second.test", "are kept"},
      {"the files gone", [&] { fs::remove(cert); }, "second.test", "are kept"},
      {"a good pair again", [&] { use(third, third); }, "third.test", "were read again"},
  };
  for (const Case& c : cases) {
    c.change();
    std::string before = server.log();
    // Sending the signal returns before the server has acted on it. The lines are counted first,
    // and the loop below waits until there is one more.
    auto lines_before = std::count(before.begin(), before.end(), '\n');
    ::kill(server.pid(), SIGHUP);
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    std::string log;
    while (std::chrono::steady_clock::now() < end) {
      log = server.log();
      if (std::count(log.begin(), log.end(), '\n') > lines_before) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Only the text from the latest SIGHUP on is searched, so a line from an earlier row with the
    // same wording cannot satisfy this one.
    EXPECT_NE(log.substr(log.rfind("SIGHUP")).find(c.logged), std::string::npos) << c.what << "\n" << log;
    EXPECT_NE(served_certificate_subject(server.port()).find(c.served), std::string::npos) << c.what;
    // The server goes on serving.
    EXPECT_EQ(https_request(server.port(), "GET", "/signin").status, 200) << c.what;
  }
}

TEST_F(ServerTest, BadSettingsAreRefusedAtStartWithTheReason) {
  // Status 2 is for a command line that is wrong in itself, such as a port out of range or half a
  // TLS pair. Status 1 is for well-formed settings that cannot be used, such as a class or a
  // certificate that is not there.
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;
  } cases[] = {
      {{"serve", "/nonexistent/class"}, 1, "is not a class directory (make one with"},
      {{"serve", cls.dir.string(), "--port", "70000"}, 2, "--port takes"},
      {{"serve", cls.dir.string(), "--tls-cert", "x.pem"}, 2, "go together"},
      {{"serve", cls.dir.string(), "--address", "0.0.0.0"}, 2, "loopback address only"},
      {{"serve", cls.dir.string(), "--tls-cert", "/nonexistent.pem", "--tls-key", "/nonexistent.pem"},
       1,
       "cannot use the TLS certificate"},
      {{"serve", cls.dir.string(), "--bogus"}, 2, "unknown option --bogus"},
      {{"serve", cls.dir.string(), "--echo-wait", "20000"}, 2, "--echo-wait takes 0 to 10000"},
  };
  for (const Case& c : cases) {
    CommandResult r = run_cli(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[1] << " " << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  }
}

TEST_F(ServerTest, TheTeachersCommandLine) {
  fs::path dir = cls.dir;
  // The rows share one roster, so their order matters. Three attempts to add dan fail and must
  // leave nothing behind, or "Dan" could not be added afterwards; that student is then removed as
  // "dan", so names are matched without regard to case.
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
    const char* says;
  } cases[] = {
      {{"init", dir.string()}, "", 1, "already holds a class"},
      {{"add-student", "--class", dir.string(), "ann"},
       "another-pass\nanother-pass\n",
       1,
       "already on the roster"},
      {{"add-student", "--class", dir.string(), "../x"}, "", 1, "is not a name"},
      {{"add-student", "--class", dir.string(), "dan"}, "dan-password\nother-password\n", 1, "differ"},
      {{"add-student", "--class", dir.string(), "dan"}, "short\nshort\n", 1, "at least 8"},
      {{"add-student", "--class", dir.string(), "dan"}, "", 1, "no password"},
      {{"add-student", "--class", dir.string(), "Dan"}, "dan-password\ndan-password\n", 0, "added 1 student"},
      {{"remove-student", "--class", dir.string(), "nobody"}, "", 1, "not on the roster"},
      {{"remove-student", "--class", dir.string(), "dan"}, "", 0, "data directory"},
      {{"reset-password", "--class", dir.string(), "bob", "--random-password"}, "", 0, "bob password: "},
      {{"list", "--class", dir.string()}, "", 0, "tess (teacher)"},
      {{"list", "--class", "/nonexistent"}, "", 1, "is not a class directory"},
      {{"frobnicate"}, "", 2, "unknown command"},
  };
  for (const Case& c : cases) {
    CommandResult r = run_cli(c.args, c.input);
    EXPECT_EQ(r.status, c.status) << c.args[0] << " " << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args[0] << ": " << r.out;
    EXPECT_EQ(r.out.find("dan-password"), std::string::npos) << "a typed password was shown";
  }
  // A CSV file with a bad line adds nobody.
  fs::path csv = dir / "more.csv";
  // The good line comes first, so a command that added students as it read would leave eve on the
  // roster. The stream is a temporary and closes at the end of the statement, so the file is
  // complete before the command reads it.
  std::ofstream(csv) << "eve,eve-password\nbad name,whatever-pass\n";
  CommandResult r = run_cli({"add-student", "--class", dir.string(), "--from-csv", csv.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("line 2"), std::string::npos) << r.out;
  EXPECT_EQ(run_cli({"list", "--class", dir.string()}).out.find("eve"), std::string::npos);
}

}  // namespace
}  // namespace classroom::testing

namespace classroom::testing {
namespace {

// Gives the memory the process has resident, in KiB as the kernel reports it, or 0 when there is
// no such line to read.
long rss_kib(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long value = 0;
  while (in >> key) {
    if (key == "VmRSS:") {
      in >> value;
      return value;
    }
  }
  return 0;
}

TEST_F(ServerTest, AStalledBrowserNeverMakesTheServerHoldTheRunsOutputWithoutBound) {
  // The process number in the name keeps test programs running at the same time out of each
  // other's directory.
  fs::path scripts = fs::temp_directory_path() / ("classroom-flood-" + std::to_string(::getpid()));
  fs::create_directories(scripts);
  // The run's program, named to write without end.
  fs::path flood = scripts / "flood";
  // The link gives the probe another name without copying it, and the name is what makes it write
  // endlessly.
  fs::create_symlink(run_probe_program(), flood);
  Server server(cls, {"--program", flood.string()});
  long before = rss_kib(server.pid());
  auto stalled = Terminal::open(server.port(), sign_in(server, "ann", "ann-password"), server.origin(),
                                nullptr, nullptr, false);
  ASSERT_TRUE(stalled);
  // The program writes during these three seconds, giving an unbounded queue time to grow well
  // past the limit of 32 MiB.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  long after = rss_kib(server.pid());
  // Unbounded, the program's megabytes a second would all be held; bounded,
  // the server keeps its 64 KiB queue and the kernel's socket buffers.
  EXPECT_LT(after - before, 32 * 1024) << before << " KiB before, " << after << " KiB after";
  // A browser that reads gets the output flowing again.
  auto reading = Terminal::open(server.port(), sign_in(server, "ann", "ann-password"), server.origin());
  ASSERT_TRUE(reading);
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  // Either a million bytes or the deadline ends the loop; the check after it tells which.
  while (reading->bytes_received() < 1000000 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GE(reading->bytes_received(), 1000000u);
  // This removes the link itself and does not follow it, so the probe program stays.
  fs::remove_all(scripts);
}

}  // namespace
}  // namespace classroom::testing
