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
// listens, in a session of its own, until no run and no server is left.
// 1 when it cannot listen (another keeper may have just begun to).
int keep_runs(const std::string& class_dir);

}  // namespace classroom
