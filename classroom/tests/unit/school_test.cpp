// The school's pieces that need no server: class names and school
// directories, nginx's map, the log's form and the figures' text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "classdir/school_dir.hpp"
#include "cli/class_list_fetch.hpp"
#include "ops/metrics.hpp"
#include "ops/school_map.hpp"
#include "server/log_format.hpp"

namespace classroom {
namespace {

namespace fs = std::filesystem;

// Letters of either case, digits, dots, dashes and underscores pass, but a dot or dash may not
// come first. Spaces, slashes, quotes and bytes outside ASCII are refused.
TEST(ClassName, PlainNamesOnly) {
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {
      {"7c", true},           {"year-8.maths_a", true}, {"B", true},    {"", false},
      {".hidden", false},     {"-dash", false},         {"a/b", false}, {"a b", false},
      {"caf\xc3\xa9", false}, {"x\"y", false},          {"..", false},
  };
  for (const Case& c : cases) EXPECT_EQ(valid_class_name(c.name), c.valid) << c.name;
  // The longest name allowed has 64 characters, so both sides of the boundary are tried.
  EXPECT_TRUE(valid_class_name(std::string(64, 'a')));
  EXPECT_FALSE(valid_class_name(std::string(65, 'a')));
}

TEST(SchoolDir, ListsClassDirectoriesAndSaysWhyOthersAreLeftOut) {
  fs::path school = fs::temp_directory_path() / ("school-dir-test-" + std::to_string(::getpid()));
  fs::remove_all(school);
  // A template directory and a roster.db are enough to be listed. The database here is an empty
  // file, so listing a class does not depend on what its roster holds.
  auto make_class = [&](const std::string& name) {
    fs::create_directories(school / name / "template");
    std::ofstream(school / name / "roster.db") << "";
  };
  make_class("9b");
  make_class("7c");
  make_class(".7c-arriving");  // a copy in progress
  make_class("bad name");
  fs::create_directories(school / "notes");
  std::ofstream(school / "README") << "not a directory";

  SchoolListing listing = list_school(school);
  // The classes come back sorted by name, although 9b was made first. The dot directory has both
  // parts of a class but is left out without a word, as is the plain file README; only "bad name"
  // and "notes" are reported as skipped.
  ASSERT_EQ(listing.classes.size(), 2u);
  EXPECT_EQ(listing.classes[0].name, "7c");
  EXPECT_EQ(listing.classes[1].name, "9b");
  EXPECT_EQ(listing.classes[1].dir, school / "9b");
  ASSERT_EQ(listing.skipped.size(), 2u);
  EXPECT_EQ(listing.skipped[0].rfind("bad name: ", 0), 0u) << listing.skipped[0];
  EXPECT_EQ(listing.skipped[1], "notes: not a class directory");
  EXPECT_TRUE(is_class_dir(school / "7c"));
  // The school's own directory has no template or roster directly in it, so it is not taken for a
  // class.
  EXPECT_FALSE(is_class_dir(school));
  fs::remove_all(school);
  // A school that is not there must be an error, since an empty listing would look like a school
  // without classes.
  EXPECT_THROW(list_school(school), std::runtime_error);
}

TEST(SchoolMap, EachClassToTheServerHoldingIt) {
  // Upstreams are numbered from 1 in the order of the servers given. One class is named "default",
  // which in an nginx map is the word for the fallback value, so it has to be escaped to be
  // matched as a name.
  SchoolMap map = school_map({{"10.0.0.2", 8443, {"7c", "default"}}, {"classroom-b.internal", 8443, {"9b"}}});
  ASSERT_TRUE(map.problems.empty());
  for (const char* line : {
           "upstream corvelle_school_1 {\n    server 10.0.0.2:8443;\n",
           "upstream corvelle_school_2 {\n    server classroom-b.internal:8443;\n",
           "map $corvelle_class $corvelle_server {\n    default \"\";\n    7c corvelle_school_1;\n    9b "
           "corvelle_school_2;\n    \\default corvelle_school_1;\n}\n",  // a map's own word escaped
           "    9b classroom-b.internal;\n",
       })
    EXPECT_NE(map.text.find(line), std::string::npos) << line << "\nin\n" << map.text;
  // An IPv6 address needs brackets, or its last colon could not be told from the one before the
  // port.
  EXPECT_NE(school_map({{"::1", 8101, {"7c"}}}).text.find("server [::1]:8101;"), std::string::npos);
}

// One problem is enough to leave the text empty, even when other classes such as 8a are in order,
// so a partial map is not produced. In nginx's syntax a ";" or "}" in a name would end the entry
// or the block.
TEST(SchoolMap, NoMapWhenAClassIsOnTwoServersOrANameIsNoClassName) {
  struct Case {
    std::vector<ServerClasses> servers;
    std::string problem;
  } cases[] = {
      {{{"10.0.0.2", 8443, {"7c"}}, {"10.0.0.3", 8443, {"8a", "7c"}}},
       "class 7c is on both 10.0.0.2:8443 and 10.0.0.3:8443: serve it from one of them only"},
      {{{"10.0.0.2", 8443, {"7c;", "8a"}}}, "10.0.0.2:8443 lists '7c;', which is no class name"},
      {{{"10.0.0.2", 8443, {"} server {"}}}, "10.0.0.2:8443 lists '} server {', which is no class name"},
  };
  for (const Case& c : cases) {
    SchoolMap map = school_map(c.servers);
    ASSERT_EQ(map.problems.size(), 1u) << c.problem;
    EXPECT_EQ(map.problems[0], c.problem);
    EXPECT_TRUE(map.text.empty());
  }
  // Class names come one to a line; a CR at the end is dropped and blank lines are passed over.
  EXPECT_EQ(parse_class_list("7c\r\n\n9b\n"), (std::vector<std::string>{"7c", "9b"}));
}

// The scheme must be http or https and the port must be written out, from 1 to 65535. A single
// slash may follow it but no path, and the brackets of an IPv6 host are removed.
TEST(ServerUrl, HostAndPortOfAServerAsNginxReachesIt) {
  struct Case {
    const char* text;
    bool ok;
    bool tls;
    const char* host;
    unsigned short port;
  } cases[] = {
      {"http://127.0.0.1:8101", true, false, "127.0.0.1", 8101},
      {"https://classroom-a.school.internal:8443/", true, true, "classroom-a.school.internal", 8443},
      {"http://[::1]:8101", true, false, "::1", 8101},
      {"http://127.0.0.1", false, false, "", 0},
      {"http://127.0.0.1:0", false, false, "", 0},
      {"http://127.0.0.1:70000", false, false, "", 0},
      {"http://127.0.0.1:81/x", false, false, "", 0},
      {"ftp://127.0.0.1:81", false, false, "", 0},
      {"127.0.0.1:81", false, false, "", 0},
  };
  for (const Case& c : cases) {
    ServerUrl url;
    ASSERT_EQ(parse_server_url(c.text, url), c.ok) << c.text;
    // For a refused address only the result counts; the fields of url are not looked at.
    if (!c.ok) continue;
    EXPECT_EQ(url.tls, c.tls) << c.text;
    EXPECT_EQ(url.host, c.host) << c.text;
    EXPECT_EQ(url.port, c.port) << c.text;
  }
}

// A value is quoted when it is empty or holds a space, an equals sign, a quote, a backslash or a
// control character, since these would blur where a value ends. UTF-8 text stays as it is, while
// an escape byte is written as \x1b and so cannot act on a terminal.
TEST(LogFormat, EveryValueStaysOnItsLineAndReadsBack) {
  struct Case {
    std::string value;
    std::string written;
  } cases[] = {
      {"started", "started"},
      {"127.0.0.1", "127.0.0.1"},
      {"", "\"\""},
      {"signed in ann", "\"signed in ann\""},
      {"a=b", "\"a=b\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"two\nlines", "\"two\\nlines\""},
      {"tab\there", "\"tab\\there\""},
      {std::string("esc\x1b[2J"), "\"esc\\x1b[2J\""},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const Case& c : cases) EXPECT_EQ(log_value(c.value), c.written) << c.value;
  // Pairs are joined by single spaces, which is why only the message with a space in it needs
  // quotes.
  EXPECT_EQ(log_text({{"time", "2026-12-25T09:14:03Z"}, {"class", "7c"}, {"msg", "signed in ann"}}),
            "time=2026-12-25T09:14:03Z class=7c msg=\"signed in ann\"");
}

TEST(Metrics, TextFormOfCountersAndTheHistogram) {
  Metrics m;
  m.signed_in("7c");
  m.refused("7c", Refusal::SignInWrongPassword);
  m.refused("7c", Refusal::SignInWrongPassword);
  m.run_started("7c");
  m.run_ended("7c", RunEnding::Abandoned);
  // This is 0.003 seconds, over the 0.0025 bound and under 0.005. Buckets are cumulative, so it
  // counts in 0.005 and in every larger one. The 30 seconds below exceed the bound of 5 and count
  // only in +Inf, which gives 1 at 5 and 2 at +Inf, equal to the total count.
  m.key_echoed("7c", std::chrono::microseconds(3000));
  m.key_echoed("7c", std::chrono::seconds(30));
  // The runs and connections now open are passed in by the caller, here 2 and 1 for 7c, and do not
  // come from the events recorded above; that is why the gauge says 2 although one run started and
  // ended.
  std::string text = m.render({{"7c", 2, 1}, {"a \"quoted\" name", 0, 0}}, {});
  for (const char* line : {
           "# TYPE corvelle_classroom_runs gauge\n",
           "corvelle_classroom_runs{class=\"7c\"} 2\n",
           "corvelle_classroom_runs{class=\"a \\\"quoted\\\" name\"} 0\n",
           "corvelle_classroom_connections{class=\"7c\"} 1\n",
           "corvelle_classroom_sign_ins_total{class=\"7c\"} 1\n",
           "corvelle_classroom_refusals_total{class=\"7c\",reason=\"sign_in_wrong_password\"} 2\n",
           "corvelle_classroom_runs_ended_total{class=\"7c\",how=\"abandoned\"} 1\n",
           "# TYPE corvelle_classroom_key_echo_seconds histogram\n",
           "corvelle_classroom_key_echo_seconds_bucket{class=\"7c\",le=\"0.0025\"} 0\n",
           "corvelle_classroom_key_echo_seconds_bucket{class=\"7c\",le=\"0.005\"} 1\n",
           "corvelle_classroom_key_echo_seconds_bucket{class=\"7c\",le=\"5\"} 1\n",
           "corvelle_classroom_key_echo_seconds_bucket{class=\"7c\",le=\"+Inf\"} 2\n",
           "corvelle_classroom_key_echo_seconds_count{class=\"7c\"} 2\n",
       })
    EXPECT_NE(text.find(line), std::string::npos) << line << "in\n" << text;
  ProcessNow now = process_now();
  EXPECT_GT(now.resident_bytes, 0);
  EXPECT_GT(now.open_descriptors, 2);
  EXPECT_GE(now.max_descriptors, now.open_descriptors);
}

}  // namespace
}  // namespace classroom
