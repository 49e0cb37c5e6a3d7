/*
 * Loads a fixed table of files into a map from URL path to content type and bytes. Each row is
 * tried first where the set-up puts the file, then where an installed server has it. One file
 * found in neither place ends the load with an exception, so a caller gets the complete map or
 * none.
 */
#include "server/static_files.hpp"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace classroom {

namespace {

struct Source {
  const char* url;
  const char* file;       // under the web directory, as the set-up installs it
  const char* installed;  // where an installed server has it instead (relative: under the web directory)
  const char* type;
};

constexpr const char* kJs = "text/javascript; charset=utf-8";
constexpr const char* kCss = "text/css; charset=utf-8";

constexpr Source kSources[] = {
    {"/assets/classroom.css", "classroom.css", "classroom.css", kCss},
    {"/assets/terminal.js", "terminal.js", "terminal.js", kJs},
    {"/assets/teacher.js", "teacher.js", "teacher.js", kJs},
    {"/assets/favicon.svg", "favicon.svg", "favicon.svg", "image/svg+xml"},
    {"/assets/xterm.js", "node_modules/@xterm/xterm/lib/xterm.js", "xterm.js", kJs},
    {"/assets/xterm.css", "node_modules/@xterm/xterm/css/xterm.css", "xterm.css", kCss},
    {"/assets/addon-webgl.js", "node_modules/@xterm/addon-webgl/lib/addon-webgl.js", "addon-webgl.js", kJs},
    {"/assets/addon-unicode11.js", "node_modules/@xterm/addon-unicode11/lib/addon-unicode11.js",
     "addon-unicode11.js", kJs},
    // Installed, the system's own copy of the font (its own package).
    {"/assets/dos-mono.ttf", "node_modules/dejavu-fonts-ttf/ttf/DejaVuSansMono.ttf",
     "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", "font/ttf"},
};

}  // namespace

StaticFiles load_static_files(const std::string& web_dir) {
  StaticFiles out;
  for (const Source& s : kSources) {
    std::string path = web_dir + "/" + s.file;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      // A leading '/' marks a path outside the web directory, used as it stands; with web_dir
      // "/srv/web", "xterm.js" becomes "/srv/web/xterm.js". The stream can be reused because a
      // successful open() clears the failure of the first try.
      path = s.installed[0] == '/' ? std::string(s.installed) : web_dir + "/" + s.installed;
      in.open(path, std::ios::binary);
    }
    // By now path holds the second place tried, so that is the one the message names.
    if (!in)
      throw std::runtime_error("the page's file " + path +
                               " is missing (scripts/setup.sh installs the page's packages)");
    out[s.url] = {s.type, {std::istreambuf_iterator<char>(in), {}}};
  }
  return out;
}

}  // namespace classroom
