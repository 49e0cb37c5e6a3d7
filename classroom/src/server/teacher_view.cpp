/*
 * Joins the roster with the run manager's pictures, by student name, into the JSON of the class
 * list and the rows of the report. The roster leads in both: it sets the order, and a student
 * without a run still gets an entry.
 */
#include "server/teacher_view.hpp"

#include <map>

#include "server/http_text.hpp"
#include "server/screen_picture.hpp"

namespace classroom {

namespace {

// Indexed once, so that each student is a map lookup and not a scan of all pictures. If two
// pictures bear the same name, the later one stays.
std::map<std::string, RunPicture> by_name(const RunManager& runs, const std::string& run_prefix) {
  std::map<std::string, RunPicture> out;
  for (auto& p : runs.pictures(run_prefix)) out[p.student] = p;
  return out;
}

std::string quoted_time(std::chrono::system_clock::time_point t) {
  std::string out = "\"";
  out += iso_time(t);
  out += '"';
  return out;
}

}  // namespace

std::string class_json(const std::vector<Member>& members, const RunManager& runs,
                       const std::string& run_prefix) {
  auto pictures = by_name(runs, run_prefix);
  std::string out = "{\"live_runs\":" + std::to_string(runs.live_runs(run_prefix)) +
                    ",\"sandboxed\":" + (runs.sandboxed() ? "true" : "false") + ",\"students\":[";
  bool first = true;
  for (const Member& m : members) {
    // Skipped before the comma is written, so a teacher in the roster leaves no gap in the array.
    if (m.role != Role::Student) continue;
    if (!first) out += ",";
    first = false;
    out += "{\"name\":\"" + json_escape(m.name) + "\"";
    auto it = pictures.find(m.name);
    if (it == pictures.end()) {
      out += ",\"run\":false}";  // not started
      continue;
    }
    const RunPicture& p = it->second;
    // "run" says only that there is a picture; "live" is a separate flag, so a page must read
    // both.
    out += ",\"run\":true,\"live\":" + std::string(p.live ? "true" : "false");
    out += ",\"connected\":" + std::string(p.connected ? "true" : "false");
    out += ",\"state\":\"" + std::string(state_words(p.state)) + "\"";
    out += ",\"state_since\":" + quoted_time(p.state_since);
    out += ",\"since\":" + quoted_time(p.connected_since);
    out += ",\"started\":" + quoted_time(p.started);
    // Without a key so far this is a bare null, not a quoted time.
    out += ",\"last_key\":" + (p.last_key ? quoted_time(*p.last_key) : std::string("null"));
    // The SVG travels as a JSON string, so its own quotes have to be escaped.
    out += ",\"svg\":\"" + json_escape(screen_picture(*p.screen, m.name)) + "\"}";
  }
  return out + "]}";
}

std::vector<ReportRow> report_rows(const std::vector<Member>& members, const RunManager& runs,
                                   const std::string& run_prefix) {
  auto pictures = by_name(runs, run_prefix);
  std::vector<ReportRow> rows;
  for (const Member& m : members) {
    if (m.role != Role::Student) continue;
    // Starts as a run that never began; a picture, if there is one, overwrites the state and
    // times. The last field, the table, stays empty for the caller to fill.
    ReportRow row{m.name, std::string(state_words(RunState::NotStarted)), {}, {}, {}};
    if (auto it = pictures.find(m.name); it != pictures.end()) {
      row.state = state_words(it->second.state);
      row.started = it->second.started;
      row.ended = it->second.ended;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace classroom
