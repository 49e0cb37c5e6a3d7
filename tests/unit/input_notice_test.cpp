// The look for a Ctrl-C before each printed character, on the real terminal:
// it asks the host only once the terminal has told of input (SIGIO on the
// terminal's own input description), and still sees every key in time and
// in order.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "console/errors.hpp"
#include "console/input.hpp"
#include "console/runtime.hpp"
#include "console/screen.hpp"
#include "host/host_calls.hpp"
#include "platform/posix_tty.hpp"
#include "pty_pair.hpp"
#include "temp_files.hpp"

namespace corvelle {
namespace {

using Clock = std::chrono::steady_clock;

// Every poll of the terminal's input the program makes.
std::atomic<int> g_input_polls{0};
int (*g_real_poll)(pollfd*, nfds_t, int) = nullptr;
int counted_poll(pollfd* fds, nfds_t n, int timeout_ms) {
  if (n == 1 && fds[0].events == POLLIN) ++g_input_polls;
  return g_real_poll(fds, n, timeout_ms);
}

// A run's runtime on the real terminal of a pty, with the terminal's output
// read away as it comes (an ending's flush must never wait for room).
struct PtyRun {
  Pty pty;
  std::atomic<bool> reading{true};
  std::thread reader{[this] {
    char buf[4096];
    while (reading) {
      pollfd p{pty.master, POLLIN, 0};
      if (poll(&p, 1, 20) > 0 && read(pty.master, buf, sizeof buf) <= 0) return;
    }
  }};
  PosixTty tty{pty.slave, pty.slave};
  TempFiles files;
  Runtime rt{Host{tty, files, nullptr, 50}};

  PtyRun() {
    start_fresh(rt);
    g_real_poll = host::table().poll;
    host::table().poll = counted_poll;
  }
  ~PtyRun() {
    host::table().poll = g_real_poll;
    reading = false;
    reader.join();
  }

  // Prints until `done` or 10 s; the number of prints.
  template <typename Done>
  long print_until(Done done) {
    long prints = 0;
    for (auto end = Clock::now() + std::chrono::seconds(10); !done() && Clock::now() < end; ++prints)
      print_text(rt, "A long page, line after line. ");
    return prints;
  }
};

TEST(InputNotice, PrintsAskTheHostOnlyOnceInputHasArrived) {
  PtyRun run;
  for (int i = 0; i < 1000; ++i) print_text(run.rt, "x");
  EXPECT_EQ(g_input_polls.load(), 0) << "the start has read what was typed before it";

  run.pty.type("k");
  const int before = g_input_polls;
  run.print_until([&] { return run.rt.keyboard.has_key(); });
  ASSERT_TRUE(run.rt.keyboard.has_key()) << "the key arrived while printing and was taken in";
  EXPECT_EQ(run.rt.keyboard.front(), (Key{'k', 0}));
  EXPECT_LE(g_input_polls - before, 3) << "the notice, not a poll per print, brought it";
}

TEST(InputNotice, ACtrlCArrivingWhileALongPageIsDrawnEndsTheRun) {
  PtyRun run;
  std::atomic<bool> typed{false};
  std::thread typist([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    run.pty.type("\x03");
    typed = true;
  });
  std::optional<int> ended;
  try {
    run.print_until([] { return false; });
  } catch (const RunEnded& e) {
    ended = e.status;
  }
  typist.join();
  ASSERT_TRUE(ended.has_value()) << "printed for 10 s past the Ctrl-C";
  EXPECT_EQ(*ended, 0);
  EXPECT_FALSE(run.rt.keyboard.has_key()) << "the Ctrl-C was taken";
}

// The first wait for a key ends the notice; from then on every print looks
// at the input itself, and a Ctrl-C typed while a page is drawn still ends
// the run.
TEST(InputNotice, AfterTheFirstWaitEveryPrintLooksAndACtrlCStillEndsTheRun) {
  PtyRun run;
  std::thread first([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    run.pty.type("k");
  });
  wait_for_key(run.rt);
  first.join();
  ASSERT_EQ(poll_keyboard(run.rt), "k");
  std::thread typist([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    run.pty.type("\x03");
  });
  std::optional<int> ended;
  long prints = 0;
  try {
    prints = run.print_until([] { return false; });
  } catch (const RunEnded& e) {
    ended = e.status;
  }
  typist.join();
  ASSERT_TRUE(ended.has_value()) << "printed for 10 s past the Ctrl-C (" << prints << " prints)";
  EXPECT_EQ(*ended, 0);
}

TEST(InputNotice, KeysTypedDuringDrawingAnswerTheKeyWaitInOrder) {
  PtyRun run;
  std::atomic<bool> done{false};
  std::thread typist([&] {
    for (const char* k : {"a", "b", "\x1b[A", "c", "\r"}) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      run.pty.type(k);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    done = true;
  });
  run.print_until([&] { return done.load(); });
  typist.join();
  std::string keys;
  for (int i = 0; i < 5; ++i) {
    wait_for_key(run.rt);
    std::string k = poll_keyboard(run.rt);
    keys += k.size() == 2 && k[0] == '\0' ? "<" + std::to_string(k[1]) + ">" : k;
  }
  EXPECT_EQ(keys, "ab<72>c\r") << "every key, in the order typed (the cursor key as its scan code)";
}

}  // namespace
}  // namespace corvelle
