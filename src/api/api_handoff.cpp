/*
 * Starts the next module through the runtime, handing on the random source from m.start; a trapped
 * failure comes back as the interface's TrappedError.
 */
#include "corvelle/handoff.hpp"

#include "api/api_access.hpp"
#include "datapath/data_location.hpp"
#include "handoff/handoff.hpp"
#include "handoff/layout_signature.hpp"

namespace corvelle::api {

static_assert(kSharedStringArea == corvelle::kSharedStringArea);
static_assert(kSharedNumericArea == corvelle::kSharedNumericArea);
static_assert(kMaxModuleName == corvelle::kMaxModuleName);
static_assert(kMaxDataPath == corvelle::kMaxDataPath);

void hand_off(Module& m, std::string_view module_name, std::string_view data_path, Where where) {
  translated([&] { corvelle::hand_off(m.rt, module_name, data_path, m.start.random, where); });
  __builtin_unreachable();
}

void hand_off(Module& m, std::string_view module_name, Where where) {
  // A copy of its own, so the view passed on does not point into m.start while the hand-off runs.
  std::string received = m.start.data_path;
  hand_off(m, module_name, received, where);
}

}  // namespace corvelle::api
