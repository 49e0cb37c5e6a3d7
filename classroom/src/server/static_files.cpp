#include "server/static_files.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace classroom {

namespace {

struct Source {
  const char* url;
  const char* file;  // under the web directory
  const char* type;
};

constexpr Source kSources[] = {
    {"/assets/classroom.css", "classroom.css", "text/css; charset=utf-8"},
    {"/assets/terminal.js", "terminal.js", "text/javascript; charset=utf-8"},
    {"/assets/teacher.js", "teacher.js", "text/javascript; charset=utf-8"},
    {"/assets/xterm.js", "node_modules/@xterm/xterm/lib/xterm.js", "text/javascript; charset=utf-8"},
    {"/assets/xterm.css", "node_modules/@xterm/xterm/css/xterm.css", "text/css; charset=utf-8"},
    {"/assets/addon-webgl.js", "node_modules/@xterm/addon-webgl/lib/addon-webgl.js", "text/javascript; charset=utf-8"},
    {"/assets/addon-unicode11.js", "node_modules/@xterm/addon-unicode11/lib/addon-unicode11.js",
     "text/javascript; charset=utf-8"},
    {"/assets/dos-mono.ttf", "node_modules/dejavu-fonts-ttf/ttf/DejaVuSansMono.ttf", "font/ttf"},
};

}  // namespace

StaticFiles load_static_files(const std::string& web_dir) {
  StaticFiles out;
  for (const Source& s : kSources) {
    std::string path = web_dir + "/" + s.file;
    std::ifstream in(path, std::ios::binary);
    if (!in)
      throw std::runtime_error("the page's file " + path +
                               " is missing (scripts/setup.sh installs the page's packages)");
    out[s.url] = {s.type, {std::istreambuf_iterator<char>(in), {}}};
  }
  return out;
}

}  // namespace classroom
