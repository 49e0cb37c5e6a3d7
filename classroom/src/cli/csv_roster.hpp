#pragma once
// A roster file for `add-student --from-csv`: one student a line as
// "name,password" (a first line "name,password" is a heading and skipped;
// blank lines are skipped). Fields may be quoted with '"', a quote inside
// doubled, as spreadsheets write them. A UTF-8 byte order mark at the start
// is skipped; a name given twice is refused with both lines.
#include <istream>
#include <string>
#include <vector>

namespace classroom {

struct CsvStudent {
  std::string name;
  std::string password;
  int line = 0;
};

struct CsvResult {
  std::vector<CsvStudent> students;
  std::vector<std::string> problems;  // "line N: ..." for each line refused
};

CsvResult read_csv_roster(std::istream& in);

}  // namespace classroom
