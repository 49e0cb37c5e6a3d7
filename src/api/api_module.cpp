#include "corvelle/module.hpp"

#include "api/api_access.hpp"

namespace corvelle::api {

int run_module(const ModuleBody& body) {
  return module_main([&body](Runtime& rt, ModuleStart& start) {
    Module m(rt, start);
    try {
      body(m);
    } catch (const TrappedError& e) {
      // A trapped error the body did not catch: the runtime's own ending for it.
      throw corvelle::TrappedError{static_cast<ErrorNumber>(e.number)};
    }
  });
}

bool entered_by_handoff(const Module& m) { return m.start.entered_by_handoff; }

std::string_view data_path(const Module& m) { return m.start.data_path; }

}  // namespace corvelle::api
