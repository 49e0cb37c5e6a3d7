/*
 * Takes a module's next random number from the source in m.start.
 */
#include "corvelle/random.hpp"

#include "api/api_access.hpp"

namespace corvelle::api {

double next_random(Module& m) { return m.start.random.next(); }

}  // namespace corvelle::api
