// Sign-in counters, the client's address, session tokens and the request
// text helpers.
#include <gtest/gtest.h>

#include "auth/client_address.hpp"
#include "auth/passwords.hpp"
#include "auth/rate_limit.hpp"
#include "auth/sessions.hpp"
#include "auth/sign_in_throttle.hpp"
#include "server/http_text.hpp"

namespace classroom {
namespace {

using namespace std::chrono_literals;

TEST(FailureCounter, RefusesAfterTheLimitUntilTheWindowPasses) {
  FailureCounter c({3, 10min});
  Clock::time_point t0{};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(c.wait_for("ann", t0 + std::chrono::minutes(i)), Clock::duration::zero()) << i;
    c.failed("ann", t0 + std::chrono::minutes(i));
  }
  EXPECT_EQ(c.wait_for("ann", t0 + 2min), 8min);  // the first failure leaves the window at 10 min
  EXPECT_EQ(c.wait_for("bob", t0 + 2min), Clock::duration::zero());
  EXPECT_EQ(c.wait_for("ann", t0 + 10min), Clock::duration::zero());
  c.failed("ann", t0 + 10min);
  EXPECT_GT(c.wait_for("ann", t0 + 10min), Clock::duration::zero());
  c.succeeded("ann");
  EXPECT_EQ(c.wait_for("ann", t0 + 10min), Clock::duration::zero());
}

TEST(FailureCounter, ForgetsOldKeysSoMadeUpNamesDoNotPileUp) {
  FailureCounter c({5, 1min});
  Clock::time_point t0{};
  for (int i = 0; i < 1000; ++i) c.failed("name" + std::to_string(i), t0);
  EXPECT_EQ(c.tracked(), 1000u);
  c.failed("late", t0 + 2min);
  EXPECT_EQ(c.tracked(), 1u);
}

TEST(SignInThrottle, AfterTheFreeTriesEachTryWaitsADelayThatGrows) {
  SignInThrottle t({3, 15min, 2s, 10s});
  Clock::time_point t0{};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(t.wait_for("ann", t0), Clock::duration::zero()) << i;
    t.attempt("ann", t0);  // counted as it starts, before its check
  }
  struct Case {
    Clock::duration at;     // after t0, when the try comes
    Clock::duration waits;  // what it is told
    bool tries;             // it is let through (and counted)
  } cases[] = {
      {0s, 2s, false},                     // the fourth at once: 2 s after the last
      {1s, 1s, false},                     // asked again: not counted, the delay stays
      {2s, 0s, true},                      // the right password would work now
      {3s, 3s, false},                     // one more failure: 4 s after the one at 2 s
      {6s, 0s, true},  {6s, 8s, false},    // 8 s
      {14s, 0s, true}, {14s, 10s, false},  // at most 10 s
  };
  for (const Case& c : cases) {
    EXPECT_EQ(t.wait_for("ann", t0 + c.at), c.waits) << c.at.count();
    if (c.tries) t.attempt("ann", t0 + c.at);
  }
  EXPECT_EQ(t.wait_for("bob", t0), Clock::duration::zero());
  t.succeeded("ann");
  EXPECT_EQ(t.wait_for("ann", t0 + 14s), Clock::duration::zero());
  // Once the window has passed, a name starts afresh, and the table forgets it.
  for (int i = 0; i < 1000; ++i) t.attempt("name" + std::to_string(i), t0);
  t.attempt("late", t0 + 16min);
  EXPECT_EQ(t.tracked(), 1u);
}

TEST(ClientAddress, ForwardedForIsBelievedFromTrustedProxiesOnly) {
  const std::vector<std::string> proxies = {"10.0.0.1", "10.0.0.2"};
  struct Case {
    const char* peer;
    const char* forwarded_for;
    const char* client;
  } cases[] = {
      {"192.0.2.7", "", "192.0.2.7"},
      {"192.0.2.7", "198.51.100.1", "192.0.2.7"},  // anyone may write the header
      {"10.0.0.1", "198.51.100.1", "198.51.100.1"},
      {"10.0.0.1", "1.1.1.1, 198.51.100.1", "198.51.100.1"},   // the first is the client's own claim
      {"10.0.0.1", "198.51.100.1, 10.0.0.2", "198.51.100.1"},  // proxies in a chain
      {"10.0.0.1", "", "10.0.0.1"},
      {"10.0.0.1", " , ", "10.0.0.1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(client_address(c.peer, c.forwarded_for, proxies), c.client) << c.peer << " " << c.forwarded_for;
}

TEST(Sessions, TokensAreRandomAndOnlyTheirHashesAreKept) {
  start_crypto();
  std::string a = new_token(), b = new_token();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, b);
  EXPECT_EQ(token_hash(a).size(), 64u);
  EXPECT_EQ(token_hash(a), token_hash(a));
  EXPECT_NE(token_hash(a), a);
  EXPECT_NE(token_hash(a), token_hash(b));
}

TEST(HttpText, CookiesAndForms) {
  EXPECT_EQ(cookie_value("a=1; corvelle_session=abc; b=2", "corvelle_session"), "abc");
  EXPECT_EQ(cookie_value("corvelle_session=x", "corvelle_session"), "x");
  EXPECT_FALSE(cookie_value("xcorvelle_session=abc", "corvelle_session"));
  EXPECT_FALSE(cookie_value("", "corvelle_session"));
  auto f = form_fields("name=Ann+Lee&password=p%26ss%3D1%25");
  ASSERT_TRUE(f);
  EXPECT_EQ((*f)["name"], "Ann Lee");
  EXPECT_EQ((*f)["password"], "p&ss=1%");
  EXPECT_FALSE(form_fields("name=%zz"));
  EXPECT_FALSE(form_fields("name=%4"));
  EXPECT_EQ(html_escape("<a href=\"x\">'&'</a>"), "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
  EXPECT_EQ(json_escape("a\"b\\c\n"), "a\\\"b\\\\c\\u000a");
}

}  // namespace
}  // namespace classroom
