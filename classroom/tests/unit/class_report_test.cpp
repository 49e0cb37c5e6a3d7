// The class report: the proration table read from a student's PRORAT.DAT
// only when the file is exactly what a pass writes, and the CSV and JSON.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "server/class_report.hpp"

namespace classroom {
namespace {

namespace fs = std::filesystem;

// Eleven pairs of single digits, each line five bytes with its CR and LF, 55 bytes in all; the bad
// tables below are made from this one by small changes.
const std::string kGood = "2,7\r\n1,1\r\n9,9\r\n3,4\r\n5,6\r\n7,8\r\n1,2\r\n3,3\r\n4,4\r\n5,5\r\n6,1\r\n";

// A directory named by process id and removed with the object. Tests in one process reuse the path
// in turn, so two of these must not be alive together.
struct Scratch {
  fs::path dir = fs::temp_directory_path() / ("report-test-" + std::to_string(::getpid()));
  Scratch() { fs::create_directories(dir); }
  ~Scratch() { fs::remove_all(dir); }
  fs::path write(const std::string& name, const std::string& bytes) {
    // The temporary stream is destroyed at the end of this statement, so the bytes are on file
    // before the path is returned.
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  }
};

TEST(ClassReport, OnlyAWholePassesTableIsRead) {
  Scratch s;
  auto good = read_proration_table(s.write("good", kGood));
  ASSERT_TRUE(good);
  EXPECT_EQ((*good)[0], (std::array<int, 2>{2, 7}));
  EXPECT_EQ((*good)[10], (std::array<int, 2>{6, 1}));

  std::string zero = kGood;
  zero[0] = '0';
  std::string lf_only = kGood;
  // Index 3 is the CR of the first line, "2,7\r\n"; the LF stays, so only the line ending is
  // wrong.
  lf_only.erase(3, 1);
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Each case breaks one rule. The cut at 50 bytes falls after the tenth line, so what remains is
  // ten well-formed lines with the eleventh missing.
  for (const Case& c : {Case{"empty, as the template has it", ""}, Case{"cut short", kGood.substr(0, 50)},
                        Case{"a digit 0", zero}, Case{"a line without its CR", lf_only},
                        Case{"more after the table", kGood + "x"}}) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(read_proration_table(s.write("bad", c.bytes)));
  }
  EXPECT_FALSE(read_proration_table(s.dir / "missing"));
  // A link the student's run made is not followed, nor is a directory read.
  fs::create_symlink(s.dir / "good", s.dir / "link");
  // The link's target is the table accepted above, so the refusal can come only from its being a
  // link.
  EXPECT_FALSE(read_proration_table(s.dir / "link"));
  fs::create_directory(s.dir / "dir");
  EXPECT_FALSE(read_proration_table(s.dir / "dir"));
}

TEST(ClassReport, CsvAndJsonHoldEveryStudent) {
  Scratch s;
  auto started = std::chrono::system_clock::from_time_t(1798200000);  // 2026-12-25T12:00:00Z
  std::vector<ReportRow> rows{
      {"ann", "next module", started, started + std::chrono::minutes(5),
       read_proration_table(s.write("t", kGood))},
      {"bob", "not started", {}, {}, {}},
  };
  // A pair holds a comma, so its cell is quoted. Bob's missing times and table still leave their
  // thirteen cells empty, which keeps every row at fifteen columns.
  EXPECT_EQ(
      report_csv(rows),
      "name,state,started,ended,pair 1,pair 2,pair 3,pair 4,pair 5,pair 6,pair 7,pair 8,pair 9,pair 10,pair "
      "11\r\n"
      "ann,next module,2026-12-25T12:00:00Z,2026-12-25T12:05:00Z,\"2,7\",\"1,1\",\"9,9\",\"3,4\",\"5,6\","
      "\"7,8\",\"1,2\",\"3,3\",\"4,4\",\"5,5\",\"6,1\"\r\n"
      "bob,not started,,,,,,,,,,,,,\r\n");
  // Here what is missing becomes null, not an empty string, and the pairs are arrays of numbers.
  EXPECT_EQ(
      report_json(rows),
      "{\"students\":[{\"name\":\"ann\",\"state\":\"next module\",\"started\":\"2026-12-25T12:00:00Z\","
      "\"ended\":\"2026-12-25T12:05:00Z\",\"proration\":[[2,7],[1,1],[9,9],[3,4],[5,6],[7,8],[1,2],[3,3],"
      "[4,4],[5,5],[6,1]]},{\"name\":\"bob\",\"state\":\"not started\",\"started\":null,\"ended\":null,"
      "\"proration\":null}]}\n");
}

}  // namespace
}  // namespace classroom
