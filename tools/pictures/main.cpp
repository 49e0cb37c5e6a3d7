// corvelle-pictures [--check] DIR [PROGRAM]
//
// Runs the program (by default the one built beside this tool) through its
// pages on an 80 x 25 pseudo-terminal and writes the title page, the data
// path page with the recovery box and the endorsement page as SVG pictures
// into DIR. With --check it writes nothing and says which pictures in DIR
// differ from the program as it is now.
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "corvelle_launch.hpp"
#include "page_tour.hpp"
#include "screen_pictures.hpp"

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

int usage() {
  std::cerr << "usage: corvelle-pictures [--check] DIR [PROGRAM]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool check = !args.empty() && args[0] == "--check";
  if (check) args.erase(args.begin());
  if (args.empty() || args.size() > 2) return usage();
  const std::string dir = args[0];
  const std::string program = args.size() > 1 ? args[1] : corvelle::e2e::corvelle_program();

  int differing = 0;
  try {
    corvelle::pictures::tour_pages(program, [&](const auto& stop, const auto& session) {
      corvelle::screen_svg::PictureOptions options = corvelle::e2e::cursor_options(session);
      options.title = stop.title;
      const std::string svg = corvelle::screen_svg::picture(corvelle::e2e::cell_screen(session), options);
      const std::string path = dir + "/" + stop.name + ".svg";
      if (check) {
        if (read_file(path) != svg) {
          std::cerr << path << " is not the program's page as it is now: run make pictures\n";
          ++differing;
        }
        return;
      }
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << svg;
      out.close();
      if (!out) throw std::runtime_error("cannot write " + path);
      std::cout << "wrote " << path << "\n";
    });
  } catch (const std::exception& e) {
    std::cerr << "corvelle-pictures: " << e.what() << "\n";
    return 1;
  }
  return differing == 0 ? 0 : 1;
}
