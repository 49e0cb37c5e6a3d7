#pragma once
// nginx's map from a class to the server that holds it: an http-level file
// of one upstream per server and two maps keyed by $corvelle_class (which
// the school's nginx configuration sets from the URL): $corvelle_server, the
// upstream to pass to, and $corvelle_server_name, the server's host name for
// checking its certificate.
#include <optional>
#include <string>
#include <vector>

namespace classroom {

struct ServerClasses {
  std::string host;  // as nginx reaches the server
  unsigned short port = 0;
  std::vector<std::string> classes;
};

struct SchoolMap {
  std::string text;  // the file, when `problems` is empty
  std::vector<std::string> problems;
};

// A class held by two servers, or a name that is no class name, is a
// problem: no file is made.
SchoolMap school_map(const std::vector<ServerClasses>& servers);

// A server's class list as /classes sends it: one name a line.
std::vector<std::string> parse_class_list(const std::string& body);

}  // namespace classroom
