/*
 * Checks the servers' class lists against each other and, when nothing clashes, writes the nginx
 * file from them. parse_class_list splits a list into names without judging them; school_map does
 * the checking, recording which server holds each class before it writes a line. The upstreams and
 * both maps are then made from that record.
 */
#include "ops/school_map.hpp"

#include <map>
#include <sstream>

#include "classdir/school_dir.hpp"

namespace classroom {

namespace {

std::string address_of(const ServerClasses& s) {
  // A host with a colon is taken for IPv6 and bracketed to keep the port apart: ::1 and 443 give
  // [::1]:443.
  bool v6 = s.host.find(':') != std::string::npos;
  return (v6 ? "[" + s.host + "]" : s.host) + ":" + std::to_string(s.port);
}

// A map's own words, which a key must escape to be taken as a key.
std::string map_key(const std::string& cls) {
  for (const char* word : {"default", "hostnames", "include", "volatile"})
    if (cls == word) return "\\" + cls;
  return cls;
}

}  // namespace

SchoolMap school_map(const std::vector<ServerClasses>& servers) {
  SchoolMap out;
  std::map<std::string, std::size_t> holder;  // class -> server index
  for (std::size_t i = 0; i < servers.size(); ++i)
    for (const std::string& cls : servers[i].classes) {
      if (!valid_class_name(cls)) {
        out.problems.push_back(address_of(servers[i]) + " lists '" + cls + "', which is no class name");
        continue;
      }
      // emplace keeps the first holder, so a third server is reported against the first.
      auto [it, fresh] = holder.emplace(cls, i);
      if (!fresh)
        out.problems.push_back("class " + cls + " is on both " + address_of(servers[it->second]) + " and " +
                               address_of(servers[i]) + ": serve it from one of them only");
    }
  // Checked after the loops, so one call reports every problem.
  if (!out.problems.empty()) return out;
  std::string& t = out.text;
  t += "# Which server holds each class, written by corvelle-classroom school-map.\n";
  t += "# Include it at nginx's http level; write it anew after a class moves.\n";
  // The upstream's number is the server's index plus one; the map lines below must count the same
  // way.
  for (std::size_t i = 0; i < servers.size(); ++i)
    t += "upstream corvelle_school_" + std::to_string(i + 1) + " {\n    server " + address_of(servers[i]) +
         ";\n    keepalive 8;\n}\n";
  t += "map $corvelle_class $corvelle_server {\n    default \"\";\n";
  for (const auto& [cls, i] : holder)
    t += "    " + map_key(cls) + " corvelle_school_" + std::to_string(i + 1) + ";\n";
  t += "}\nmap $corvelle_class $corvelle_server_name {\n    default \"\";\n";
  for (const auto& [cls, i] : holder) t += "    " + map_key(cls) + " " + servers[i].host + ";\n";
  t += "}\n";
  return out;
}

std::vector<std::string> parse_class_list(const std::string& body) {
  std::vector<std::string> out;
  std::istringstream in(body);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

}  // namespace classroom
