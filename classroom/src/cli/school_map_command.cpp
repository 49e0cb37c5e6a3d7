// corvelle-classroom school-map: nginx's map from each class to its server.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "classdir/school_dir.hpp"
#include "cli/class_list_fetch.hpp"
#include "cli/commands.hpp"
#include "ops/school_map.hpp"

namespace classroom {

namespace {

namespace fs = std::filesystem;

int map_usage(const std::string& why) {
  std::fprintf(stderr, "corvelle-classroom: %s\n", why.c_str());
  std::fprintf(stderr, "Try: corvelle-classroom help\n");
  return 2;
}

// "HOST:PORT=DIR": the classes of a school directory this machine can read.
bool parse_dir_operand(const std::string& text, ServerUrl& server, fs::path& dir) {
  // The first '=' splits, so the directory may hold one itself: h:8443=/srv/a=b gives h:8443 and
  // /srv/a=b.
  auto eq = text.find('=');
  if (eq == std::string::npos) return false;
  dir = text.substr(eq + 1);
  return !dir.empty() && parse_server_url("http://" + text.substr(0, eq), server);
}

// Written beside, then renamed: nginx never reads half a map.
bool write_replacing(const fs::path& path, const std::string& text, std::string& error) {
  // In the same directory as the target, because rename replaces a file in one step only within
  // one file system.
  fs::path temp = path;
  temp += ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    // Closed before the test, so a failure of the last flush counts too; the old map is still in
    // place then.
    out.close();
    if (!out) {
      error = "cannot write " + temp.string();
      return false;
    }
  }
  std::error_code ec;
  fs::rename(temp, path, ec);
  if (ec) error = "cannot replace " + path.string() + ": " + ec.message();
  return !ec;
}

}  // namespace

// Reads the classes of the servers in operand order and builds the map only once all are known.
// One that cannot be read ends the command, so no map is written that lacks its classes.
int command_school_map(const Args& args) {
  std::string out_path, ca_file;
  std::vector<std::string> operands;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes both --out FILE and --out=FILE; the first form moves i past the value. A last argument
    // --out with nothing after it matches neither and is refused below.
    auto value = [&](const char* name, std::string& into) {
      std::string prefix = std::string(name) + "=";
      if (a == name && i + 1 < args.size()) {
        into = args[++i];
        return true;
      }
      if (a.rfind(prefix, 0) == 0) {
        into = a.substr(prefix.size());
        return true;
      }
      return false;
    };
    if (value("--out", out_path) || value("--ca-file", ca_file)) continue;
    if (a.rfind("--", 0) == 0) return map_usage("school-map does not take " + a);
    operands.push_back(a);
  }
  if (operands.empty())
    return map_usage("school-map takes each server, as http(s)://HOST:PORT or HOST:PORT=DIR");

  std::vector<ServerClasses> servers;
  for (const std::string& op : operands) {
    ServerUrl url;
    fs::path dir;
    ServerClasses s;
    try {
      if (parse_server_url(op, url)) {
        s.classes = parse_class_list(fetch_class_list(url, ca_file));
      } else if (parse_dir_operand(op, url, dir)) {
        SchoolListing listing = list_school(dir);
        for (const FoundClass& c : listing.classes) s.classes.push_back(c.name);
      } else {
        return map_usage("'" + op + "' is neither http(s)://HOST:PORT nor HOST:PORT=DIR");
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "corvelle-classroom: cannot read the classes of %s: %s (no map written)\n",
                   op.c_str(), e.what());
      return 1;
    }
    // Either form of operand fills url, so a directory's classes go to the host and port written
    // before its '='.
    s.host = url.host;
    s.port = url.port;
    servers.push_back(std::move(s));
  }
  SchoolMap map = school_map(servers);
  for (const std::string& problem : map.problems)
    std::fprintf(stderr, "corvelle-classroom: %s\n", problem.c_str());
  // Tested after the loop, so all the problems are printed; a file from an earlier run stays as it
  // was.
  if (!map.problems.empty()) {
    std::fprintf(stderr, "corvelle-classroom: no map written\n");
    return 1;
  }
  if (out_path.empty()) {
    std::fputs(map.text.c_str(), stdout);
    return 0;
  }
  std::string error;
  if (!write_replacing(out_path, map.text, error)) {
    std::fprintf(stderr, "corvelle-classroom: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace classroom
