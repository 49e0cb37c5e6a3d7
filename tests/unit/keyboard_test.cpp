/*
 * Runs a Keyboard on an in-memory terminal whose input is scripted by clock time and whose clock
 * moves when the keyboard waits. The tests check why wait_for_key() woke, how many waits it took,
 * and which keys drain() then finds in the queue.
 */
#include "term/keyboard.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "platform/memory_tty.hpp"

namespace corvelle {
namespace {

const Key kEnter{13, 0};
const Key kEscKey{27, 0};
const Key kUp{0, scan::Up};

// Empties the queue, so a later drain() in the same test shows new keys alone.
std::vector<Key> drain(Keyboard& kb) {
  std::vector<Key> keys;
  while (kb.has_key()) keys.push_back(kb.pop());
  return keys;
}

struct KeyboardTest : ::testing::Test {
  // Declared before kb, which is built from it: members are constructed in order of declaration.
  MemoryTty tty;
  Keyboard kb{tty, 50};
};

TEST_F(KeyboardTest, KeysAlreadyThereNeedNoWait) {
  tty.type("a\r");
  EXPECT_EQ(kb.wait_for_key(), Wake::Input);
  EXPECT_EQ(tty.waits, 0);
  EXPECT_EQ(drain(kb), (std::vector<Key>{{'a', 0}, kEnter}));
}

TEST_F(KeyboardTest, BlocksOnceUntilAKeyComes) {
  tty.type_at(60'000, "\r");
  EXPECT_EQ(kb.wait_for_key(), Wake::Input);
  EXPECT_EQ(tty.waits, 1);  // one blocking wait, no polling loop
  EXPECT_EQ(tty.clock_ms, 60'000);
  EXPECT_EQ(drain(kb), std::vector<Key>{kEnter});
}

// The single wait is cut off by the ESC deadline, which is why the clock stands at 50.
TEST_F(KeyboardTest, LoneEscAfterTheDeadline) {
  tty.type("\x1b");
  EXPECT_EQ(kb.wait_for_key(), Wake::Input);
  EXPECT_EQ(tty.clock_ms, 50);
  EXPECT_EQ(tty.waits, 1);
  EXPECT_EQ(drain(kb), std::vector<Key>{kEscKey});
}

TEST_F(KeyboardTest, ArrowSplitWithinTheDeadlineIsAnArrow) {
  tty.type_at(0, "\x1b");
  tty.type_at(40, "[");
  // 85 ms after the ESC but 45 after the "[", so the deadline of 50 must count from the latest
  // byte.
  tty.type_at(85, "A");
  EXPECT_EQ(kb.wait_for_key(), Wake::Input);
  EXPECT_EQ(drain(kb), std::vector<Key>{kUp});
}

TEST_F(KeyboardTest, StalePartialSequenceIsDroppedAndTheWaitGoesOn) {
  tty.type_at(0, "\x1b[1;");
  tty.type_at(500, "\r");
  EXPECT_EQ(kb.wait_for_key(), Wake::Input);
  EXPECT_EQ(drain(kb), std::vector<Key>{kEnter});
  EXPECT_EQ(tty.waits, 2);  // the deadline, then a blocking wait
}

// take_pending() does not move the clock, so the test sets it by hand; at 50 the ESC is released
// although no new byte came.
TEST_F(KeyboardTest, PollingAloneStillTurnsALoneEscIntoEsc) {
  tty.type("\x1b");
  kb.take_pending();
  EXPECT_FALSE(kb.has_key());
  tty.clock_ms = 49;
  kb.take_pending();
  EXPECT_FALSE(kb.has_key());
  tty.clock_ms = 50;
  kb.take_pending();
  EXPECT_EQ(drain(kb), std::vector<Key>{kEscKey});
}

TEST_F(KeyboardTest, SignalWakesTheWait) {
  tty.type_at(1000, "\r");
  tty.resized = true;
  tty.signal_event = true;
  // The signal is reported once, with no key; the next call waits on for the Enter due at 1000.
  EXPECT_EQ(kb.wait_for_key(), Wake::Signal);
  EXPECT_FALSE(kb.has_key());
  EXPECT_EQ(kb.wait_for_key(), Wake::Input);
  EXPECT_EQ(drain(kb), std::vector<Key>{kEnter});
}

TEST_F(KeyboardTest, TerminalGone) {
  EXPECT_EQ(kb.wait_for_key(), Wake::Closed);
  int waits = tty.waits;
  EXPECT_EQ(kb.wait_for_key(), Wake::Closed);
  EXPECT_EQ(tty.waits, waits);  // no waiting on a dead terminal
}

TEST_F(KeyboardTest, HandOffRestoresQueueAndUndecodedBytes) {
  tty.type("x\x1b[");
  kb.take_pending();
  ASSERT_EQ(kb.queued(), (std::vector<Key>{{'x', 0}}));
  ASSERT_EQ(kb.undecoded(), "\x1b[");

  MemoryTty next;
  Keyboard after(next, 50);
  // Both parts are needed: without the undecoded "\x1b[", the "A" typed next would be a plain
  // letter instead of the end of an arrow.
  after.restore(kb.queued(), kb.undecoded());
  next.type("A");
  after.take_pending();
  EXPECT_EQ(drain(after), (std::vector<Key>{{'x', 0}, kUp}));
}

}  // namespace
}  // namespace corvelle
