#pragma once
// The public interface's side of the runtime: what a Module is, and the one
// place where the runtime's trapped errors become the interface's own.
#include <array>
#include <cstdint>
#include <functional>
#include <utility>

#include "console/errors.hpp"
#include "corvelle/errors.hpp"
#include "dos/files.hpp"
#include "program/module_main.hpp"

namespace corvelle::api {

class Module {
 public:
  Module(Runtime& runtime, ModuleStart& received) : rt(runtime), start(received) {}
  Runtime& rt;
  ModuleStart& start;
  // The module's own directory search: its transfer area and last code.
  std::array<std::uint8_t, kTransferAreaSize> find_area{};
  int find_code = 18;
};

// The body as a module of the interface on the runtime, until the run ends:
// what run_module does on the real terminal, for tests on the in-memory one.
int run_module_on(Runtime& rt, ModuleStart& start, const std::function<void(Module&)>& body);

// Runs one runtime operation; a trapped error leaves it as the interface's
// TrappedError. The end of the run passes through untouched.
template <class Operation>
decltype(auto) translated(Operation&& op) {
  try {
    return std::forward<Operation>(op)();
  } catch (const corvelle::TrappedError& e) {
    throw TrappedError{error_value(e.number)};
  }
}

}  // namespace corvelle::api
