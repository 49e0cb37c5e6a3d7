/*
 * Turns a CSV roster into accepted students and a list of problems, in one pass over the stream. A
 * line with text is split into fields and then checked for their count, the name, the password and
 * a repeated name, in that order. The first check that fails adds one problem and drops the line,
 * and reading goes on, so a teacher sees the bad lines of the whole file at once.
 */
#include "cli/csv_roster.hpp"

#include <map>
#include <string_view>

#include "auth/passwords.hpp"
#include "roster/student_name.hpp"

namespace classroom {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The fields of one line, or false when a quote is left open.
bool split_fields(const std::string& line, std::vector<std::string>& fields) {
  // One empty field to begin with, so back() is valid from the first character; a,,b gives three
  // fields.
  fields.assign(1, "");
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return !quoted;
}

}  // namespace

CsvResult read_csv_roster(std::istream& in) {
  CsvResult out;
  std::string line;
  int number = 0;
  std::vector<std::string> fields;
  std::map<std::string, int> first_line;  // of each name
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A spreadsheet's "UTF-8 with BOM" starts the file with one.
    if (number == 1 && line.rfind(kByteOrderMark, 0) == 0) line.erase(0, kByteOrderMark.size());
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    auto problem = [&](const std::string& why) {
      out.problems.push_back("line " + std::to_string(number) + ": " + why);
    };
    if (!split_fields(line, fields)) {
      problem("a quote is not closed");
      continue;
    }
    // Blank lines count in number, so a heading below one is read as a student.
    if (number == 1 && fields.size() == 2 && fields[0] == "name" && fields[1] == "password") continue;
    if (fields.size() != 2) {
      problem("expected name,password");
      continue;
    }
    auto name = normal_name(fields[0]);
    if (!name) {
      problem("'" + fields[0] + "' is not a name: " + name_rule());
      continue;
    }
    if (std::string why = password_problem(fields[1]); !why.empty()) {
      problem(why + " (student " + *name + ")");
      continue;
    }
    // emplace leaves an existing entry alone, so at->second is the line that first had the name.
    if (auto [at, fresh] = first_line.emplace(*name, number); !fresh) {
      problem(*name + " is already on line " + std::to_string(at->second));
      continue;
    }
    out.students.push_back({*name, fields[1], number});
  }
  return out;
}

}  // namespace classroom
