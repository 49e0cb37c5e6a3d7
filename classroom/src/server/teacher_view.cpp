#include "server/teacher_view.hpp"

#include <ctime>
#include <map>

#include "server/http_text.hpp"
#include "server/screen_picture.hpp"

namespace classroom {

namespace {

std::string iso_time(std::chrono::system_clock::time_point t) {
  std::time_t s = std::chrono::system_clock::to_time_t(t);
  std::tm utc{};
  gmtime_r(&s, &utc);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return buf;
}

}  // namespace

std::string class_json(const std::vector<Member>& members, const RunManager& runs) {
  std::map<std::string, RunPicture> by_name;
  for (auto& p : runs.pictures()) by_name[p.student] = p;
  std::string out = "{\"live_runs\":" + std::to_string(runs.live_runs()) + ",\"students\":[";
  bool first = true;
  for (const Member& m : members) {
    if (m.role != Role::Student) continue;
    if (!first) out += ",";
    first = false;
    out += "{\"name\":\"" + json_escape(m.name) + "\"";
    auto it = by_name.find(m.name);
    if (it == by_name.end()) {
      out += ",\"run\":false}";
      continue;
    }
    const RunPicture& p = it->second;
    out += ",\"run\":true,\"live\":" + std::string(p.live ? "true" : "false");
    out += ",\"connected\":" + std::string(p.connected ? "true" : "false");
    out += ",\"since\":\"" + iso_time(p.connected_since) + "\"";
    out += ",\"started\":\"" + iso_time(p.started) + "\"";
    out += ",\"svg\":\"" + json_escape(screen_picture(*p.screen, m.name)) + "\"}";
  }
  return out + "]}";
}

}  // namespace classroom
