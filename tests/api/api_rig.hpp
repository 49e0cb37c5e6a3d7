#pragma once
// A module of the public interface on the in-memory terminal and a temporary
// directory, and how a call left it.
#include <string>

#include "api/api_access.hpp"
#include "corvelle/corvelle.hpp"
#include "platform/memory_process.hpp"
#include "platform/memory_tty.hpp"
#include "temp_files.hpp"

namespace corvelle {

namespace cv = corvelle::api;

struct Rig {
  MemoryTty tty;
  TempFiles files;
  MemoryProcess process;
  Runtime rt{Host{tty, files, &process, 50}};
  ModuleStart start;
  cv::Module m{rt, start};

  Rig() {
    start_fresh(rt);
    start.entered_by_handoff = true;
    start.data_path = "DATA/";
  }

  std::string row(int r) const {
    std::string out;
    for (int c = 1; c <= cv::kScreenColumns; ++c) out += static_cast<char>(cv::screen_cell(m, r, c).code);
    return out;
  }
};

// How a call left the run, as a module's body under the composition root
// that ends every run: "returned", "trapped n", "ended n".
struct Returned {};
template <class Call>
std::string outcome(Rig& r, Call call) {
  try {
    int status = run_module(
        r.rt,
        [&](Runtime&, ModuleStart&) {
          call();
          throw Returned{};  // past the root, which would end the run
        },
        r.start);
    return "ended " + std::to_string(status);
  } catch (const Returned&) {
    return "returned";
  } catch (const cv::TrappedError& e) {
    return "trapped " + std::to_string(e.number);
  }
}

}  // namespace corvelle
