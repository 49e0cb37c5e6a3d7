#pragma once
// The class's run keeper: one small process beside the server that starts
// every run and holds its terminal and process, so that the server can stop,
// be upgraded and start again without ending a run. It listens on a Unix
// socket in the class directory (0600, its own user only); a server that
// connects gets every live run's terminal passed to it. While no server is
// connected, each run ends when its reconnect window runs out; once no run
// is left and no server is connected, the keeper ends.
#include <string>

namespace classroom {

// The keeper of the class in `class_dir`, as `keep-runs` starts it: it
// listens, then leaves its caller (its first process exits 0 once the socket
// is ready, 1 when it cannot be made) and runs on its own.
int keep_runs(const std::string& class_dir);

}  // namespace classroom
