#pragma once
// The whole program in-process on the in-memory host: scripted keys in, the
// cell screen, the files and the hand-off out.
#include <string>

#include "console/errors.hpp"
#include "console_harness.hpp"
#include "datapath/required_files.hpp"
#include "flow/sequence.hpp"
#include "handoff/module_header.hpp"
#include "program/module_main.hpp"
#include "platform/memory_process.hpp"

namespace corvelle::testing {

struct ProgramRun : TestRuntime {
  MemoryProcess process;
  ModuleStart start;
  int status = -1;

  ProgramRun() { rt.host.process = &process; }

  // The 51 data files under dir ("" for the current directory).
  void add_data_files(const std::string& dir) {
    for (auto name : required_file_table()) files.add_file(dir + std::string(name));
  }
  void add_next_module(std::string_view program = "#!next module") {
    files.add_file("PRESS.CHN", make_module_file(program));
  }

  // Runs until the run ends (a key script that runs out is a terminal that
  // went away, which ends it too).
  void run() { status = run_module(rt, run_program, start); }

  bool box_shown() const { return ch(9, 6) == 218 && ch(17, 40) == 217; }  // ┌ and ┘
  bool path_mark() const { return ch(13, 8) == '*'; }
  bool files_mark() const { return ch(14, 8) == '*'; }
};

}  // namespace corvelle::testing
