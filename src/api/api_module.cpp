/*
 * Runs a body on a Module built around a Runtime and a ModuleStart. Both run functions go through
 * run_body: one on a runtime its caller supplies, the other on the one module_main hands over.
 */
#include "corvelle/module.hpp"

#include "api/api_access.hpp"

namespace corvelle::api {

namespace {

void run_body(Runtime& rt, ModuleStart& start, const std::function<void(Module&)>& body) {
  // The Module lives only for this call, so a reference the body keeps dangles once run_body
  // returns.
  Module m(rt, start);
  try {
    body(m);
  } catch (const TrappedError& e) {
    // A trapped error the body did not catch: the runtime's own ending for it.
    throw corvelle::TrappedError{static_cast<ErrorNumber>(e.number)};
  }
}

}  // namespace

int run_module_on(Runtime& rt, ModuleStart& start, const std::function<void(Module&)>& body) {
  return corvelle::run_module(
      rt, [&body](Runtime& r, ModuleStart& s) { run_body(r, s, body); }, start);
}

int run_module(const ModuleBody& body) {
  return module_main([&body](Runtime& rt, ModuleStart& start) { run_body(rt, start, body); },
                     CursorAtTheEnd::below_the_screen);
}

bool entered_by_handoff(const Module& m) { return m.start.entered_by_handoff; }

std::string_view data_path(const Module& m) { return m.start.data_path; }

}  // namespace corvelle::api
