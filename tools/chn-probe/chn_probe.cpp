// chn-probe: a next module for tests. It writes what it received into
// HANDOFF.JSON in its current directory, draws nothing and ends.
#include <cerrno>
#include <cstdio>
#include <string>

#include "common/command_line.hpp"
#include "console/errors.hpp"
#include "console/file_table.hpp"
#include "console/input.hpp"
#include "host/host_calls.hpp"
#include "program/module_main.hpp"

namespace corvelle {
namespace {

void bytes_array(std::string& out, std::string_view bytes) {
  out += '[';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(static_cast<unsigned char>(bytes[i]));
  }
  out += ']';
}

template <class F>
void screen_rows(std::string& out, const Frame& f, F value) {
  out += '[';
  for (int r = 1; r <= kRows; ++r) {
    out += r > 1 ? ",\n  [" : "\n  [";
    for (int c = 1; c <= kCols; ++c) {
      if (c > 1) out += ',';
      out += std::to_string(value(f.at(r, c)));
    }
    out += ']';
  }
  out += ']';
}

// The name this program was started under: the module file's, after a hand-off.
std::string module_name;

std::string report(Runtime& rt, ModuleStart& start) {
  const auto& con = rt.con;
  std::string j = "{\n";
  j += "\"entered_by_handoff\": ";
  j += start.entered_by_handoff ? "true" : "false";
  j += ",\n\"module_name\": ";
  bytes_array(j, module_name);
  j += ",\n\"data_path\": ";
  bytes_array(j, start.data_path);
  j += ",\n\"chars\": ";
  screen_rows(j, con.screen, [](const Cell& c) { return c.ch; });
  j += ",\n\"attrs\": ";
  screen_rows(j, con.screen, [](const Cell& c) { return c.attr; });
  j += ",\n\"cursor\": [" + std::to_string(con.screen.row) + "," + std::to_string(con.screen.col) + "]";
  j += ",\n\"attribute\": " + std::to_string(con.attr);
  j += ",\n\"cursor_shown\": ";
  j += con.screen.cursor_shown ? "true" : "false";
  j += ",\n\"open_files\": " + std::to_string(open_file_count(rt.files));
  j += ",\n\"last_error\": " + std::to_string(error_value(last_error(rt.err)));
  j += ",\n\"trap_armed\": ";
  j += rt.err.trap_armed ? "true" : "false";
  j += ",\n\"pending_keys\": [";
  bool first = true;
  for (std::string key = poll_keyboard(rt); !key.empty(); key = poll_keyboard(rt)) {
    if (!first) j += ',';
    first = false;
    bytes_array(j, key);
  }
  j += "],\n\"random\": [";
  for (int i = 0; i < 3; ++i) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", start.random.next());
    if (i > 0) j += ',';
    j += text;
  }
  j += "]\n}\n";
  return j;
}

constexpr std::string_view kHelp =
    "usage: chn-probe\n"
    "A next module for tests: started by a hand-off (packed by mkchn), it writes\n"
    "what it received to HANDOFF.JSON in its current directory and ends.\n"
    "  --help     this text\n"
    "  --version  the version\n";

constexpr const char* kReport = "HANDOFF.JSON";

// The report goes to a new file of its own beside it (never through a link
// or into a file someone put there) and is renamed over the name, which
// replaces a link of that name rather than following it.
bool write_report(const std::string& json) {
  std::string temp;
  int fd = -1;
  for (unsigned attempt = 0; fd < 0 && attempt < 64; ++attempt) {
    temp = std::string(".") + kReport + "." + std::to_string(host::process_id()) + "-" +
           std::to_string(attempt) + ".tmp";
    fd = host::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  bool ok = host::write_all(fd, json.data(), json.size()).bytes == json.size();
  if (host::close(fd) != 0) ok = false;
  struct stat st {};
  // Only a file (or a link) of that name is replaced: a directory stays.
  if (ok && host::lstat(kReport, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) ok = false;
  if (ok && host::rename(temp.c_str(), kReport) != 0) ok = false;
  if (!ok) host::unlink(temp.c_str());
  return ok;
}

void probe(Runtime& rt, ModuleStart& start) {
  std::string json = report(rt, start);
  if (!write_report(json)) {
    constexpr std::string_view kCannot = "chn-probe: cannot write HANDOFF.JSON\n";
    host::write_all(STDERR_FILENO, kCannot.data(), kCannot.size());
    end_run(1);
  }
}

}  // namespace
}  // namespace corvelle

int main(int argc, char** argv) {
  // Every argument is an option: the probe's work takes none.
  if (auto status = corvelle::tools::common_options(argc, argv, "chn-probe", corvelle::kHelp)) return *status;
  if (argc > 1) {
    corvelle::tools::say(STDERR_FILENO, "usage: chn-probe (chn-probe --help says more)\n");
    return corvelle::tools::kUsageStatus;
  }
  corvelle::module_name = argc > 0 ? argv[0] : "";
  return corvelle::module_main(corvelle::probe);
}
