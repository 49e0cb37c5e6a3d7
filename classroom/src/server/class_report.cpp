/*
 * Turns rows about a class's students into CSV or JSON text, and reads the number table that may
 * go with a row from a file of fixed size. The reader accepts a file only when its length and
 * every byte fit the pattern, so the writers can use a table that is present without further
 * checks. Both writers build the whole report in one string; a missing time or table becomes empty
 * CSV fields or a JSON null.
 */
#include "server/class_report.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "server/http_text.hpp"

namespace classroom {

namespace {

constexpr std::size_t kLineBytes = 5;  // digit, comma, digit, CR, LF
constexpr std::size_t kFileBytes = kLineBytes * kProrationPairs;

std::string optional_time(const std::optional<std::chrono::system_clock::time_point>& t) {
  return t ? iso_time(*t) : std::string();
}

// The quotes are added here and not by the caller, because null has to stand without them.
std::string json_time(const std::optional<std::chrono::system_clock::time_point>& t) {
  if (!t) return "null";
  std::string out = "\"";
  out += iso_time(*t);
  out += '"';
  return out;
}

// A CSV field, quoted when it holds a separator, a quote or a line end.
std::string csv_field(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string out = "\"";
  // A quote inside the field is doubled, so a"b comes out as "a""b".
  for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

}  // namespace

std::string iso_time(std::chrono::system_clock::time_point t) {
  std::time_t s = std::chrono::system_clock::to_time_t(t);
  std::tm utc{};
  gmtime_r(&s, &utc);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return buf;
}

std::optional<ProrationTable> read_proration_table(const std::filesystem::path& file) {
  // The student's run writes that directory: a link there is not followed.
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // One byte more than a good file holds: with 11 pairs that is 55, so a longer file reads as 56
  // and fails the length test below.
  char bytes[kFileBytes + 1];
  ssize_t n = -1;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) n = ::read(fd, bytes, sizeof bytes);
  ::close(fd);
  if (n != static_cast<ssize_t>(kFileBytes)) return std::nullopt;
  ProrationTable table{};
  for (int i = 0; i < kProrationPairs; ++i) {
    const char* line = bytes + i * kLineBytes;
    // Zero is refused too, so each number is 1 to 9 and report_csv can write it back as a single
    // character.
    auto digit = [](char c) { return c >= '1' && c <= '9'; };
    if (!digit(line[0]) || line[1] != ',' || !digit(line[2]) || line[3] != '\r' || line[4] != '\n')
      return std::nullopt;
    table[i] = {line[0] - '0', line[2] - '0'};
  }
  return table;
}

std::string report_csv(const std::vector<ReportRow>& rows) {
  std::string out = "name,state,started,ended";
  for (int i = 1; i <= kProrationPairs; ++i) {
    out += ",pair ";
    out += std::to_string(i);
  }
  out += "\r\n";
  for (const ReportRow& r : rows) {
    for (const std::string& field : {csv_field(r.name), csv_field(r.state), optional_time(r.started)}) {
      out += field;
      out += ',';
    }
    out += optional_time(r.ended);
    // A row without a table still gets its eleven commas, which keeps it as wide as the header.
    for (int i = 0; i < kProrationPairs; ++i) {
      out += ',';
      if (r.table) {
        // "2,7", as the file has it.
        out += '"';
        out += static_cast<char>('0' + (*r.table)[i][0]);
        out += ',';
        out += static_cast<char>('0' + (*r.table)[i][1]);
        out += '"';
      }
    }
    out += "\r\n";
  }
  return out;
}

std::string report_json(const std::vector<ReportRow>& rows) {
  std::string out = "{\"students\":[";
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const ReportRow& r = rows[k];
    if (k) out += ",";
    out += "{\"name\":\"" + json_escape(r.name) + "\",\"state\":\"" + json_escape(r.state) +
           "\",\"started\":" + json_time(r.started) + ",\"ended\":" + json_time(r.ended) + ",\"proration\":";
    if (!r.table) {
      out += "null}";
      continue;
    }
    out += "[";
    for (int i = 0; i < kProrationPairs; ++i)
      out +=
          (i ? ",[" : "[") + std::to_string((*r.table)[i][0]) + "," + std::to_string((*r.table)[i][1]) + "]";
    out += "]}";
  }
  return out + "]}\n";
}

}  // namespace classroom
