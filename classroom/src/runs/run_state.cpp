#include "runs/run_state.hpp"

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "runs/proc_file.hpp"

namespace classroom {

namespace {

// A page's fixed text on a row of its own, as the program draws it.
struct Mark {
  int row;
  std::string_view text;
};

bool shows(const VtScreen& screen, Mark m) {
  return screen.row_text(m.row).find(m.text) != std::string::npos;
}

// The recovery box draws over any page, so it is looked for first; the data
// path row redrawn after it, over what is left of the endorsement page, has
// the cursor on it.
constexpr Mark kRecoveryTop{10, "ONE OF THE FOLLOWING"};
constexpr Mark kRecoveryKeys{16, "[ENTER] try again"};
constexpr Mark kDataPath{8, "Data path:"};
constexpr Mark kEndorsement{5, "E N D O R S E M E N T"};
constexpr Mark kTitleFirm{16, "CORVELLE FASHIONS LTD"};
constexpr Mark kTitleKind{18, "A STRATEGIC MANAGEMENT BUSINESS SIMULATION"};

// The variable the hand-off gives the next module (docs/next-module.md).
constexpr std::string_view kHandOffMark = "CORVELLE_SHARED_FD=";

// The session of a process from /proc/PID/stat, -1 when it cannot be read.
long session_of(const std::string& pid) {
  std::string stat = read_proc_file("/proc/" + pid + "/stat");
  auto close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  char state = 0;
  long ppid = 0, pgrp = 0, session = -1;
  if (std::sscanf(stat.c_str() + close + 1, " %c %ld %ld %ld", &state, &ppid, &pgrp, &session) != 4)
    return -1;
  return session;
}

bool carries_mark(const std::string& pid) {
  std::string env = read_proc_file("/proc/" + pid + "/environ");
  for (std::size_t at = 0; at < env.size();) {
    std::size_t end = env.find('\0', at);
    if (end == std::string::npos) end = env.size();
    if (std::string_view(env).substr(at, end - at).starts_with(kHandOffMark)) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

std::string_view state_words(RunState state) {
  switch (state) {
    case RunState::NotStarted:
      return "not started";
    case RunState::TitlePage:
      return "title page";
    case RunState::DataPathField:
      return "data path field";
    case RunState::RecoveryBox:
      return "recovery box";
    case RunState::EndorsementPage:
      return "endorsement page";
    case RunState::NextModule:
      return "next module";
    case RunState::Ended:
      return "ended";
  }
  return "unknown";
}

std::optional<RunState> page_on_screen(const VtScreen& screen) {
  if (shows(screen, kRecoveryTop) && shows(screen, kRecoveryKeys)) return RunState::RecoveryBox;
  if (shows(screen, kDataPath) && screen.cursor_row() == kDataPath.row) return RunState::DataPathField;
  if (shows(screen, kEndorsement)) return RunState::EndorsementPage;
  if (shows(screen, kDataPath)) return RunState::DataPathField;
  if (shows(screen, kTitleFirm) && shows(screen, kTitleKind)) return RunState::TitlePage;
  return std::nullopt;
}

bool handed_off(pid_t leader) {
  // The run's processes all stay in the session the run was started in (its
  // terminal's); a sandbox puts the program a few processes below the leader.
  std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
  if (!proc) return false;
  while (dirent* e = ::readdir(proc.get())) {
    std::string pid = e->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    if (session_of(pid) == leader && carries_mark(pid)) return true;
  }
  return false;
}

}  // namespace classroom
