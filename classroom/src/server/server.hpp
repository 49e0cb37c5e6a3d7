#pragma once
#include "server/settings.hpp"

namespace classroom {

// Serves the class until SIGINT or SIGTERM; the exit status for main.
int serve(const ServerSettings& settings);

}  // namespace classroom
