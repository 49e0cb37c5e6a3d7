// Sign-in counters, sessions and the request text helpers.
#include <gtest/gtest.h>

#include "auth/passwords.hpp"
#include "auth/rate_limit.hpp"
#include "auth/sessions.hpp"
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

TEST(Sessions, TokensAreRandomAndExpire) {
  start_crypto();
  Sessions s(1h);
  Clock::time_point t0{};
  Member ann{"ann", "h", Role::Student};
  std::string a = s.open(ann, t0), b = s.open(ann, t0);
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, b);
  ASSERT_TRUE(s.find(a, t0 + 59min));
  EXPECT_EQ(s.find(a, t0)->name, "ann");
  EXPECT_FALSE(s.find(a, t0 + 1h));
  EXPECT_FALSE(s.find("0000", t0));
  s.close(b);
  EXPECT_FALSE(s.find(b, t0));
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
