// The roster, names, passwords and the CSV file of the teacher's command line.
#include <gtest/gtest.h>

#include <sodium.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "auth/passwords.hpp"
#include "cli/csv_roster.hpp"
#include "roster/roster.hpp"
#include "roster/student_name.hpp"

namespace classroom {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty directory of its own. The process id and the test's name are both in
// the path, so tests run in parallel processes do not share a database.
struct TempRoster : ::testing::Test {
  void SetUp() override {
    start_crypto();
    dir = fs::temp_directory_path() / ("classroom-roster-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // An earlier process with the same id may have left files here, and a test that counts members
    // must not start from them.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

// Upper case is folded, and dots, dashes and underscores are allowed, but a dot or dash may not
// come first. The last name is refused for its length: 26 letters and 7 digits make 33 characters.
TEST(StudentNames, FoldedAndChecked) {
  struct Case {
    const char* typed;
    const char* stored;  // nullptr: refused
  } cases[] = {{"ann", "ann"},
               {"Ann.Lee", "ann.lee"},
               {"b_2-x", "b_2-x"},
               {"", nullptr},
               {".hidden", nullptr},
               {"-x", nullptr},
               {"a/b", nullptr},
               {"..", nullptr},
               {"ann lee", nullptr},
               {"é", nullptr},
               {"abcdefghijklmnopqrstuvwxyz0123456", nullptr}};
  for (auto& c : cases) {
    auto got = normal_name(c.typed);
    if (c.stored) {
      // ASSERT leaves the test when the name was refused, so the empty optional is not
      // dereferenced on the next line.
      ASSERT_TRUE(got) << c.typed;
      EXPECT_EQ(*got, c.stored);
    } else {
      EXPECT_FALSE(got) << c.typed;
    }
  }
}

TEST(Passwords, Argon2idHashThatChecksAndIsSalted) {
  start_crypto();
  std::string a = hash_password("correct horse");
  std::string b = hash_password("correct horse");
  // With a start position of 0, rfind can match only at the beginning, so this checks the prefix.
  EXPECT_EQ(a.rfind("$argon2id$", 0), 0u) << a;
  // The salt makes two hashes of one password differ. A password can therefore be checked only by
  // password_matches against the stored hash, not by hashing it again and comparing the strings.
  EXPECT_NE(a, b);
  EXPECT_TRUE(password_matches(a, "correct horse"));
  EXPECT_FALSE(password_matches(a, "correct horsE"));
  // A stored value that is no hash counts as a mismatch and does not throw.
  EXPECT_FALSE(password_matches("not a hash", "correct horse"));
  EXPECT_EQ(a.find("correct"), std::string::npos);
}

TEST(Passwords, RulesAndRandomOnes) {
  // password_problem returns the reason for a refusal, and an empty string when the password may
  // be used. A space is accepted, as in "long enough", while a tab is not.
  EXPECT_NE(password_problem("short"), "");
  EXPECT_NE(password_problem("with\ttab"), "");
  EXPECT_NE(password_problem(std::string(300, 'x')), "");
  EXPECT_EQ(password_problem("long enough"), "");
  start_crypto();
  std::string r1 = random_password(), r2 = random_password();
  EXPECT_EQ(r1.size(), 12u);
  EXPECT_NE(r1, r2);
  // A generated password has to pass the same rules as one that is typed.
  EXPECT_EQ(password_problem(r1), "");
}

TEST_F(TempRoster, AddFindRemoveReset) {
  std::string path = (dir / "roster.db").string();
  {
    // With true the database is created when it is not there. The enclosing block closes this
    // roster before the file is opened again below.
    Roster r(path, true);
    EXPECT_TRUE(r.add({"ann", "h1", Role::Student}));
    // The second add is refused and changes nothing: the hash found below is still "h1", not "h2".
    EXPECT_FALSE(r.add({"ann", "h2", Role::Student}));
    EXPECT_TRUE(r.add({"tess", "h3", Role::Teacher}));
  }
  Roster r(path, false);  // what was written is there for the next process
  auto ann = r.find("ann");
  ASSERT_TRUE(ann);
  EXPECT_EQ(ann->password_hash, "h1");
  EXPECT_EQ(r.find("tess")->role, Role::Teacher);
  EXPECT_FALSE(r.find("bob"));
  EXPECT_TRUE(r.set_password_hash("ann", "h9"));
  EXPECT_EQ(r.find("ann")->password_hash, "h9");
  // Changing or removing a name that is not on the roster returns false, so a caller can tell that
  // nothing happened.
  EXPECT_FALSE(r.set_password_hash("bob", "h"));
  EXPECT_TRUE(r.remove("ann"));
  EXPECT_FALSE(r.remove("ann"));
  ASSERT_EQ(r.members().size(), 1u);
  // A name is only ever a bound value.
  EXPECT_FALSE(r.find("x' OR '1'='1"));
}

TEST_F(TempRoster, SessionsAreKeptByTheirHashWithExpiryAndEndWithTheMember) {
  std::string path = (dir / "roster.db").string();
  // One fixed time is passed as the present to every lookup, so expiry is tested without waiting:
  // A1 ends at one hour, is found at t0 and is gone at two hours.
  auto t0 = WallClock::now();
  {
    Roster r(path, true);
    ASSERT_TRUE(r.add({"ann", "h1", Role::Student}));
    ASSERT_TRUE(r.add({"bob", "h2", Role::Student}));
    ASSERT_TRUE(r.add({"tess", "h3", Role::Teacher}));
    r.open_session("A1", "ann", t0 + std::chrono::hours(1));
    r.open_session("A2", "ann", t0 + std::chrono::hours(1));
    r.open_session("B1", "bob", t0 + std::chrono::hours(1));
    r.open_session("T1", "tess", t0 + std::chrono::hours(1));
    // Already expired by one second when it is opened, so it must not be found although its member
    // still exists.
    r.open_session("OLD", "bob", t0 - std::chrono::seconds(1));
  }
  Roster r(path, false);  // a restarted server finds them
  ASSERT_TRUE(r.find_session("A1", t0));
  EXPECT_EQ(r.find_session("A1", t0)->name, "ann");
  EXPECT_EQ(r.find_session("T1", t0)->role, Role::Teacher);
  EXPECT_FALSE(r.find_session("OLD", t0));
  EXPECT_FALSE(r.find_session("A1", t0 + std::chrono::hours(2)));
  EXPECT_FALSE(r.find_session("nope", t0));
  // A new password or a removal ends every session of the member.
  ASSERT_TRUE(r.set_password_hash("ann", "h9"));
  ASSERT_TRUE(r.remove("bob"));
  // Returns those of the given sessions that no longer hold, in the order given. The time is still
  // t0, before any of the four expires, so A1 and A2 ended through the new password and B1 through
  // the removal.
  EXPECT_EQ(r.ended_sessions({"A1", "A2", "B1", "T1"}, t0), (std::vector<std::string>{"A1", "A2", "B1"}));
  // Closing ends this one session only; tess stays a member.
  r.close_session("T1");
  EXPECT_FALSE(r.find_session("T1", t0));
}

TEST_F(TempRoster, AnImportAddsEveryoneOrNoOne) {
  Roster r((dir / "roster.db").string(), true);
  ASSERT_TRUE(r.add({"cat", "h", Role::Student}));
  // The result lists the names already on the roster. Because cat is there, ann and dan are not
  // added either and the count stays at one; without cat the same two go in, and the empty result
  // means success.
  EXPECT_EQ(
      r.add_all({{"ann", "h", Role::Student}, {"cat", "h", Role::Student}, {"dan", "h", Role::Student}}),
      std::vector<std::string>{"cat"});
  EXPECT_EQ(r.members().size(), 1u);
  EXPECT_TRUE(r.add_all({{"ann", "h", Role::Student}, {"dan", "h", Role::Student}}).empty());
  EXPECT_EQ(r.members().size(), 3u);
}

TEST_F(TempRoster, TheFileIsPrivateInWalModeWithItsSchemaVersion) {
  std::string path = (dir / "roster.db").string();
  { Roster r(path, true); }
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds, leaving read and write for the
  // owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // Runs a statement that yields a row and returns its first column. The text belongs to the
  // statement, so it is copied into the string before sqlite3_finalize frees it.
  auto one = [&](const char* sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    sqlite3_step(s);
    std::string v = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    return v;
  };
  // WAL mode and user_version are both stored in the database file, so this separate connection
  // sees what Roster left there.
  EXPECT_EQ(one("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(one("PRAGMA user_version"), std::to_string(kSchemaVersion));
  sqlite3_close(db);
}

TEST_F(TempRoster, AnOlderDatabaseIsUpgradedAndANewerOneRefused) {
  struct Case {
    const char* setup;
    bool opens;
  } cases[] = {
      // The first roster's own schema, before it had a version.
      {"CREATE TABLE members (name TEXT PRIMARY KEY NOT NULL, password_hash TEXT NOT NULL,"
       " role INTEGER NOT NULL DEFAULT 0); INSERT INTO members VALUES ('ann', 'h', 0)",
       true},
      {"PRAGMA user_version = 99", false},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets a new file, since the setup of one would change what the next one opens.
    std::string path = (dir / ("old" + std::to_string(++n) + ".db")).string();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, c.setup, nullptr, nullptr, nullptr), SQLITE_OK);
    // The raw connection is closed and the mode loosened to 0644 before Roster opens the file, so
    // the 0600 found at the end must be Roster's doing.
    sqlite3_close(db);
    ::chmod(path.c_str(), 0644);
    if (!c.opens) {
      try {
        Roster r(path, false);
        ADD_FAILURE() << "opened a database of a newer schema";
      } catch (const std::runtime_error& e) {
        // The text is checked too, so that some other failure to open the file does not pass for
        // the version check.
        EXPECT_NE(std::string(e.what()).find("newer"), std::string::npos) << e.what();
      }
      continue;
    }
    Roster r(path, false);
    // The member written under the old schema must survive the upgrade.
    EXPECT_TRUE(r.find("ann"));
    // The old schema has no table but members, so a session that can be stored and found shows
    // that the upgrade added what sessions need.
    r.open_session("S", "ann", WallClock::now() + std::chrono::hours(1));
    EXPECT_TRUE(r.find_session("S", WallClock::now()));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "an older class's file is made private";
  }
}

TEST_F(TempRoster, MissingDatabaseIsAClearError) {
  try {
    Roster r((dir / "none.db").string(), false);
    FAIL() << "opened a roster that is not there";
  } catch (const std::runtime_error& e) {
    // With false a missing file is an error and is not created; the message must name the file so
    // that the user can see which path was wrong.
    EXPECT_NE(std::string(e.what()).find("none.db"), std::string::npos) << e.what();
  }
}

TEST(CsvRoster, LinesHeadingQuotesAndProblems) {
  std::istringstream in(
      "name,password\r\n"
      "Ann,first pass\n"
      "\n"
      "\"bob\",\"a \"\"quoted\"\" one\"\n"
      "bad name,whatever1\n"
      "cat,short\n"
      "dan\n"
      "\"eve,open quote\n");
  CsvResult r = read_csv_roster(in);
  ASSERT_EQ(r.students.size(), 2u);
  EXPECT_EQ(r.students[0].name, "ann");
  EXPECT_EQ(r.students[0].password, "first pass");
  EXPECT_EQ(r.students[1].name, "bob");
  EXPECT_EQ(r.students[1].password, "a \"quoted\" one");
  ASSERT_EQ(r.problems.size(), 4u);
  EXPECT_EQ(r.problems[0].rfind("line 5:", 0), 0u) << r.problems[0];
  EXPECT_EQ(r.problems[1].rfind("line 6:", 0), 0u) << r.problems[1];
  EXPECT_EQ(r.problems[2].rfind("line 7:", 0), 0u) << r.problems[2];
  EXPECT_EQ(r.problems[3].rfind("line 8:", 0), 0u) << r.problems[3];
}

TEST(CsvRoster, AByteOrderMarkIsSkippedAndARepeatedNameRefusedWithItsLines) {
  std::istringstream in(
      "\xEF\xBB\xBFname,password\n"
      "ann,first pass\n"
      "bob,second pass\n"
      "Ann,another pass\n");
  CsvResult r = read_csv_roster(in);
  ASSERT_EQ(r.students.size(), 2u);
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_EQ(r.problems[0], "line 4: ann is already on line 2");
  // The literal is in two pieces because a hex escape takes as many hex digits as follow, and the
  // "c" and "a" of "cat" would be read into \xBF. There is no heading here, so the mark stands
  // directly before a student's name.
  std::istringstream first_row(
      "\xEF\xBB\xBF"
      "cat,third pass\n");
  r = read_csv_roster(first_row);
  ASSERT_EQ(r.students.size(), 1u) << (r.problems.empty() ? "" : r.problems[0]);
  EXPECT_EQ(r.students[0].name, "cat");
}

}  // namespace
}  // namespace classroom
