// demo-dir DIR: puts every data file the program requires into DIR, empty, as
// the demo's data directory ships them; the demo's next module and the
// Fellowship's text are put beside them by the build (mkchn, a copy). Made
// from the program's own table of required files.
#include <cerrno>
#include <cstring>
#include <string>

#include "datapath/required_files.hpp"
#include "host/host_calls.hpp"

namespace host = corvelle::host;

namespace {

int complain(const std::string& text) {
  host::write_all(STDERR_FILENO, text.data(), text.size());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return complain("usage: demo-dir DIR\n") + 1;
  const std::string dir = argv[1];
  for (std::string_view name : corvelle::required_file_table()) {
    const std::string path = dir + "/" + std::string(name);
    int fd = host::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || host::close(fd) != 0)
      return complain("demo-dir: cannot make " + path + ": " + std::strerror(errno) + "\n");
  }
  return 0;
}
