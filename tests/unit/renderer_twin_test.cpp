// The byte-lean renderer against its earlier form over whole runs: every
// page, the recovery box, the endings and the line editor's wrap and scroll.
// Beside the run's terminal a second one is painted by the earlier renderer
// from the same frames; after every write both must show the same, cell for
// cell, with the cursor in the same place and state.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/errors.hpp"
#include "console/input.hpp"
#include "console/screen.hpp"
#include "console/output.hpp"
#include "datapath/required_files.hpp"
#include "flow/sequence.hpp"
#include "handoff/module_header.hpp"
#include "platform/memory_process.hpp"
#include "platform/memory_tty.hpp"
#include "temp_files.hpp"
#include "program/module_main.hpp"
#include "reference_renderer.hpp"
#include "vt_screen.hpp"

namespace corvelle {
namespace {

// The run's terminal; each write is compared with what the earlier renderer
// makes of the frame being flushed.
struct TwinTty : MemoryTty {
  const Runtime* rt = nullptr;
  testing::ReferenceRenderer reference;
  MemoryTty reference_tty;
  Vt lean{kRows, kCols};
  Vt before{kRows, kCols};
  int resize_after = -1;  // a window change arrives after this many writes
  int compared = 0;
  std::vector<std::string> differences;

  TwinTty() {
    lean.scribble();
    before.scribble();
  }

  void write(std::string_view bytes) override {
    MemoryTty::write(bytes);
    lean.feed(bytes);
    std::size_t from = reference_tty.output.size();
    if (rt->err.ending)
      reference.finish(rt->con.screen, reference_tty);
    else
      reference.flush(rt->con.screen, reference_tty);
    before.feed(std::string_view(reference_tty.output).substr(from));
    ++compared;
    std::string d = lean.first_difference(before);
    if (!d.empty()) differences.push_back("after write " + std::to_string(compared) + ": " + d);
    if (compared == resize_after) {
      // The shell wrote over both while the program was stopped.
      resized = reference_tty.resized = signal_event = true;
      lean.scribble();
      before.scribble();
    }
  }
};

struct TwinRun {
  TwinTty tty;
  TempFiles files;
  MemoryProcess process;
  Runtime rt{Host{tty, files, &process, 50}};
  int status = -1;

  TwinRun(bool erase_in_colour, bool repeat) {
    tty.rt = &rt;
    rt.renderer.set_erase_in_colour(erase_in_colour);
    rt.renderer.set_repeat(repeat);
    start_fresh(rt);
  }

  void run(const std::function<void(Runtime&)>& body) {
    ModuleStart start;
    status = run_module(
        rt, [&](Runtime& r, ModuleStart&) { body(r); }, start);
  }
};

void whole_run(Runtime& rt) {
  ModuleStart start;
  run_program(rt, start);
}

// The editor at the foot of the screen: typing wraps past column 80 and
// scrolls the screen; Backspace goes back over the wrap.
void editor_at_the_foot(Runtime& rt) {
  set_colours(rt, 14, 1, -1);
  print_text(rt, "above the field");
  set_cursor(rt, 25, 70);
  read_line(rt);
}

struct Scenario {
  const char* name;
  bool data_files;
  bool next_module;
  std::string keys;
  std::function<void(Runtime&)> body;
  int resize_after = -1;
};

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

const std::vector<Scenario>& scenarios() {
  static const std::vector<Scenario> all = {
      {"TitleEsc", true, true, "\x1b", whole_run},
      {"FullRunToTheHandOff", true, true, "\rab\x7f\x7fx\x7f\r\r", whole_run},
      {"EndorsementEsc", true, true, "\r\r\x1b", whole_run},
      {"MissingFilesBoxRetryAndEsc", false, true, "\r\r\rnosuch/\r\r\x7f\x7f\r\x1b", whole_run},
      {"NoNextModuleBox", true, false, "\r\r\r\x1b", whole_run},
      {"LongPathWrapsAndBacksOver", true, true,
       "\r" + repeat("abcdefghij", 26) + repeat("\x7f", 140) + repeat("Z", 70) + "\x7f\x7f", whole_run},
      {"EditorWrapsAndScrollsAtTheFoot", true, true, repeat("0123456789", 9) + repeat("\x7f", 30) + "tail\r",
       editor_at_the_foot},
      {"StopAndContinueOnTheFieldAndTheBox", false, true, "\rpath\r\r\x1b", whole_run, 3},
  };
  return all;
}

// The scenario, whether the terminal erases in colour, whether it repeats (rep).
class RendererTwin : public ::testing::TestWithParam<std::tuple<int, bool, bool>> {};

TEST_P(RendererTwin, ShowsWhatTheEarlierRendererShowedAfterEveryWrite) {
  const Scenario& s = scenarios()[static_cast<std::size_t>(std::get<0>(GetParam()))];
  TwinRun run(std::get<1>(GetParam()), std::get<2>(GetParam()));
  if (s.data_files)
    for (auto name : required_file_table()) run.files.add_file(std::string(name));
  if (s.next_module) run.files.add_file("PRESS.CHN", make_module_file("#!next module"));
  run.tty.resize_after = s.resize_after;
  // A key at a time (1 ms apart, well within the ESC deadline), so that the
  // program flushes and the renderers are compared after each one: keys
  // already waiting together are taken with one flush.
  for (std::size_t i = 0; i < s.keys.size(); ++i)
    run.tty.type_at(run.tty.clock_ms + static_cast<std::int64_t>(i), s.keys.substr(i, 1));
  run.run(s.body);

  EXPECT_GE(run.tty.compared, 2);
  for (const auto& d : run.tty.differences) ADD_FAILURE() << d;
  EXPECT_LT(run.tty.output.size(), run.tty.reference_tty.output.size()) << "fewer bytes than before";
}

INSTANTIATE_TEST_SUITE_P(Runs, RendererTwin,
                         ::testing::Combine(::testing::Range(0, 8), ::testing::Bool(), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(
                                      scenarios()[static_cast<std::size_t>(std::get<0>(info.param))].name) +
                                  (std::get<1>(info.param) ? "ErasingInColour" : "ErasingInDefaults") +
                                  (std::get<2>(info.param) ? "Repeating" : "");
                         });

}  // namespace
}  // namespace corvelle
