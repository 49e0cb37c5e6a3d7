// Keys on the real terminal: the look for a Ctrl-C before each printed
// character sees every key in time and in order, before and after the first
// wait for a key; and a key typed at a field costs the wait's poll, its read
// and the echo's write, nothing more.
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/errors.hpp"
#include "console/input.hpp"
#include "console/runtime.hpp"
#include "console/screen.hpp"
#include "host/host_faults.hpp"
#include "console/output.hpp"
#include "platform/posix_tty.hpp"
#include "pty_pair.hpp"
#include "temp_files.hpp"

namespace corvelle {
namespace {

using Clock = std::chrono::steady_clock;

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

  PtyRun() { start_fresh(rt); }
  ~PtyRun() {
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

// A Ctrl-C typed while a long page is drawn ends the run, at the start as
// after a key has been waited for and taken.
TEST(DrawingKeys, ACtrlCTypedWhileALongPageIsDrawnEndsTheRun) {
  for (bool after_a_wait : {false, true}) {
    SCOPED_TRACE(after_a_wait ? "after a key wait" : "at the start");
    PtyRun run;
    if (after_a_wait) {
      std::thread first([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        run.pty.type("k");
      });
      wait_for_key(run.rt);
      first.join();
      ASSERT_EQ(poll_keyboard(run.rt), "k");
    }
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
    EXPECT_FALSE(run.rt.keyboard.has_key()) << "the Ctrl-C was taken";
  }
}

TEST(DrawingKeys, KeysTypedDuringDrawingAnswerTheKeyWaitInOrder) {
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

// In the steady state of the line editor each key is one poll (the wait,
// which ends on it), one read and one write (its echo, or the shown screen
// before the next wait): no look once the key is in hand, no question of the
// window's size.
TEST(DrawingKeys, AKeyAtAFieldIsAPollAReadAndAWrite) {
  PtyRun run;
  host::FaultShim shim;
  std::vector<host::Call> calls;
  // The clock (the ESC key's deadline) is read from the kernel's page
  // mapped into the process, without a system call.
  shim.watch = [&](host::Call c, const char*) {
    if (c != host::Call::clock_gettime) calls.push_back(c);
  };
  const std::vector<const char*> keys = {"w", "a", "b", "\x7f", "c", "\r"};
  std::thread typist([&] {
    for (const char* k : keys) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      run.pty.type(k);
    }
  });
  std::string line = read_line(run.rt);
  typist.join();
  EXPECT_EQ(line, "wac");
  // From the first key's read on: its echo, then each further key.
  auto first_read = std::find(calls.begin(), calls.end(), host::Call::read);
  ASSERT_NE(first_read, calls.end());
  std::vector<host::Call> steady(first_read + 1, calls.end());
  std::vector<host::Call> expected;
  for (std::size_t k = 1; k < keys.size(); ++k)
    expected.insert(expected.end(), {host::Call::write, host::Call::poll, host::Call::read});
  std::string names;
  for (host::Call c : steady) names += std::string(host::call_name(c)) + " ";
  EXPECT_EQ(steady, expected) << names;
}

}  // namespace
}  // namespace corvelle
