// The POSIX terminal's signals at the awkward moments: across the start of
// the next module, during the restore, with a terminal that stops reading,
// and with dispositions the parent set.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "console/errors.hpp"
#include "host/host_calls.hpp"
#include "platform/posix_tty.hpp"
#include "program/module_main.hpp"
#include "pty_pair.hpp"

namespace corvelle {
namespace {

// A child's checks end it with the number of the first that failed.
#define CHILD_CHECK(n, cond) \
  do {                       \
    if (!(cond)) _exit(n);   \
  } while (0)

bool pending(int sig) {
  sigset_t set;
  sigpending(&set);
  return sigismember(&set, sig) == 1;
}

bool blocked(int sig) {
  sigset_t set;
  sigprocmask(SIG_BLOCK, nullptr, &set);
  return sigismember(&set, sig) == 1;
}

void (*disposition(int sig))(int) {
  struct sigaction sa {};
  sigaction(sig, nullptr, &sa);
  return sa.sa_handler;
}

// Waits for a child's end for up to ten seconds; a child still running then
// is killed and reported as such (-1).
int exit_code_within_10s(pid_t pid) {
  for (int i = 0; i < 1000; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  return -1;
}

// Caught before the hand-off, or arriving during it: the signal waits,
// blocked, and reaches the next module's handlers once they are in place.
TEST(PosixTtySignals, HeldAcrossTheReplacementUntilTheNextModulesHandlers) {
  Pty pty;
  pid_t pid = start_child(pty, [&] {
    {
      PosixTty tty(pty.slave, pty.slave);
      raise(SIGTERM);  // caught after the last key wait
      CHILD_CHECK(10, tty.termination_signal() == SIGTERM);
      tty.hold_signals_for_replacement();
      CHILD_CHECK(11, pending(SIGTERM));
      for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGWINCH}) CHILD_CHECK(12, blocked(sig));
      raise(SIGHUP);  // arrives between the replacement and the next handlers
      CHILD_CHECK(13, pending(SIGHUP));
    }
    // The next module: nothing reaches it before its handlers exist.
    PosixTty next(pty.slave, pty.slave, {}, PosixTty::Entry::handoff);
    CHILD_CHECK(14, !pending(SIGTERM) && !pending(SIGHUP) && !blocked(SIGTERM));
    CHILD_CHECK(15, next.termination_signal() == SIGTERM || next.termination_signal() == SIGHUP);
    next.restore();
    _exit(0);
  });
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(same_modes(pty.modes(), pty.cooked));
}

TEST(PosixTtySignals, AFailedReplacementLetsTheHeldSignalsThrough) {
  Pty pty;
  pid_t pid = start_child(pty, [&] {
    PosixTty tty(pty.slave, pty.slave);
    tty.hold_signals_for_replacement();
    raise(SIGINT);
    CHILD_CHECK(10, !tty.interrupt_requested());
    CHILD_CHECK(11, disposition(SIGPIPE) == SIG_DFL);  // as found, for the next module
    tty.release_held_signals();
    CHILD_CHECK(12, tty.interrupt_requested() && !blocked(SIGINT));
    CHILD_CHECK(13, disposition(SIGPIPE) == SIG_IGN);
    _exit(0);
  });
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// nohup's SIGHUP and a background job's SIGINT: left ignored, and still
// ignored for the next module.
TEST(PosixTtySignals, ADispositionIgnoredAtTheStartStaysIgnored) {
  Pty pty;
  pid_t pid = start_child(pty, [&] {
    signal(SIGHUP, SIG_IGN);
    signal(SIGINT, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    signal(SIGTERM, SIG_DFL);
    PosixTty tty(pty.slave, pty.slave);
    CHILD_CHECK(10, disposition(SIGHUP) == SIG_IGN && disposition(SIGINT) == SIG_IGN);
    CHILD_CHECK(11, disposition(SIGTERM) != SIG_DFL && disposition(SIGTERM) != SIG_IGN);
    raise(SIGHUP);
    CHILD_CHECK(12, tty.termination_signal() == 0);
    tty.hold_signals_for_replacement();
    CHILD_CHECK(13, disposition(SIGHUP) == SIG_IGN && disposition(SIGPIPE) == SIG_IGN);
    _exit(0);
  });
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The modes given back from the background (the run put there by the shell
// and then ended): job control must not stop the process between the flag
// and the modes, which would leave the shell raw.
TEST(PosixTtySignals, TheRestoreFromTheBackgroundIsNotStoppedHalfWay) {
  Pty pty;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A session on the pty, with the run in a process group of its own.
    setsid();
    CHILD_CHECK(20, ioctl(pty.slave, TIOCSCTTY, 0) == 0);
    signal(SIGTTOU, SIG_IGN);
    int ready[2], go[2];
    CHILD_CHECK(21, pipe(ready) == 0 && pipe(go) == 0);
    pid_t run = fork();
    if (run == 0) {
      setpgid(0, 0);
      signal(SIGTTOU, SIG_DFL);
      char b;
      CHILD_CHECK(30, read(go[0], &b, 1) == 1);  // in the foreground now
      PosixTty tty(pty.slave, pty.slave);
      CHILD_CHECK(31, write(ready[1], "r", 1) == 1);
      CHILD_CHECK(32, read(go[0], &b, 1) == 1);  // in the background now
      tty.restore();
      _exit(0);
    }
    setpgid(run, run);
    CHILD_CHECK(22, tcsetpgrp(pty.slave, run) == 0);
    CHILD_CHECK(23, write(go[1], "g", 1) == 1);
    char b;
    CHILD_CHECK(24, read(ready[0], &b, 1) == 1);
    CHILD_CHECK(25, tcsetpgrp(pty.slave, getpgrp()) == 0);
    CHILD_CHECK(26, write(go[1], "g", 1) == 1);
    int status = 0;
    CHILD_CHECK(27, waitpid(run, &status, WUNTRACED) == run);
    if (WIFSTOPPED(status)) {
      termios t{};
      tcgetattr(pty.slave, &t);
      kill(run, SIGKILL);
      _exit(same_modes(t, pty.cooked) ? 2 : 1);  // 1: stopped with the shell raw
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 3);
  }
  EXPECT_EQ(exit_code_within_10s(pid), 0);
  EXPECT_TRUE(same_modes(pty.modes(), pty.cooked));
}

// A fresh start keeps the mask its parent gave it; only a hand-off's entry
// lets through what the module before held.
TEST(PosixTtySignals, AFreshStartLeavesTheInheritedMaskAlone) {
  Pty pty;
  pid_t pid = start_child(pty, [&] {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGUSR1, SIGWINCH}) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    {
      PosixTty tty(pty.slave, pty.slave);
      for (int sig : {SIGINT, SIGUSR1, SIGWINCH}) CHILD_CHECK(10, blocked(sig));
    }
    for (int sig : {SIGINT, SIGUSR1, SIGWINCH}) CHILD_CHECK(11, blocked(sig));
    {
      PosixTty tty(pty.slave, pty.slave, {}, PosixTty::Entry::handoff);
      for (int sig : {SIGINT, SIGUSR1, SIGWINCH}) CHILD_CHECK(12, !blocked(sig));
    }
    _exit(0);
  });
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A fatal signal landing while the modes are given back (here SIGQUIT, sent
// from inside the call that sets them): the modes still come back before
// the process dies.
int (*g_real_set_modes)(int, int, const termios*) = nullptr;
int set_modes_under_a_quit(int fd, int action, const termios* modes) {
  raise(SIGQUIT);
  return g_real_set_modes(fd, action, modes);
}

TEST(PosixTtySignals, AFatalSignalDuringTheRestoreStillLeavesTheModesCooked) {
  Pty pty;
  pid_t pid = start_child(pty, [&] {
    struct rlimit none {
      0, 0
    };
    setrlimit(RLIMIT_CORE, &none);
    PosixTty tty(pty.slave, pty.slave);
    g_real_set_modes = host::table().tcsetattr;
    host::table().tcsetattr = set_modes_under_a_quit;
    tty.restore();
    _exit(0);  // a SIGQUIT held until now ends the run before this
  });
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGQUIT);
  EXPECT_TRUE(same_modes(pty.modes(), pty.cooked));
}

// The handlers go in with one call per signal; only a disposition found
// ignored takes a second, to be put back.
int g_set_signal_calls = 0;
int (*g_real_sigaction)(int, const struct sigaction*, struct sigaction*) = nullptr;
int counted_sigaction(int sig, const struct sigaction* action, struct sigaction* old) {
  ++g_set_signal_calls;
  return g_real_sigaction(sig, action, old);
}

TEST(PosixTtySignals, TheHandlersGoInWithOneCallPerSignal) {
  Pty pty;
  pid_t pid = start_child(pty, [&] {
    struct Case {
      bool hup_ignored;
      int calls;
    };
    constexpr int kHandled = 21;  // the signals the terminal sets a disposition for
    for (Case c : {Case{false, kHandled}, Case{true, kHandled + 1}}) {
      signal(SIGHUP, c.hup_ignored ? SIG_IGN : SIG_DFL);
      g_real_sigaction = host::table().sigaction;
      host::table().sigaction = counted_sigaction;
      g_set_signal_calls = 0;
      {
        PosixTty tty(pty.slave, pty.slave);
        CHILD_CHECK(10, g_set_signal_calls == c.calls);
        CHILD_CHECK(11, (disposition(SIGHUP) == SIG_IGN) == c.hup_ignored);
        host::table().sigaction = g_real_sigaction;
      }
    }
    _exit(0);
  });
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A terminal that stops reading: SIGTERM ends the blocked write, and the
// modes come back without waiting for the output to drain.
TEST(PosixTtySignals, ABlockedWriteGivesWayToTermination) {
  for (int sig : {SIGTERM, SIGHUP}) {
    Pty pty;
    pid_t pid = start_child(pty, [&] {
      PosixTty tty(pty.slave, pty.slave);
      tty.write(std::string(4 << 20, 'x'));  // far more than the terminal holds
      tty.restore();
      _exit(tty.termination_signal() == sig ? 0 : 10);
    });
    // Once output is waiting unread, the child is writing; nothing is read.
    pollfd p{pty.master, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1);
    kill(pid, sig);
    EXPECT_EQ(exit_code_within_10s(pid), 0) << "signal " << sig;
    EXPECT_TRUE(same_modes(pty.modes(), pty.cooked)) << "signal " << sig;
  }
}

// A hang-up while the next module starts: it ends as a hang-up does, not
// as a start without a terminal.
TEST(PosixTtySignals, ATerminalGoneDuringTheHandOffEndsAsAHangUp) {
  Pty pty;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setsid();
    dup2(pty.slave, 0);
    dup2(pty.slave, 1);
    close(pty.master);
    close(pty.slave);
    // The other side has gone: the terminal has hung up.
    for (int i = 0; i < 500 && !PosixTty::stdio_hung_up(); ++i) usleep(10000);
    setenv("CORVELLE_SHARED_FD", "9", 1);
    _exit(module_main([](Runtime&, ModuleStart&) {}));
  }
  close(pty.master);
  pty.master = -1;
  close(pty.slave);
  pty.slave = -1;
  EXPECT_EQ(exit_code_within_10s(pid), kHangupStatus);
}

}  // namespace
}  // namespace corvelle
