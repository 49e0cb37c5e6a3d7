// The hand-off on the in-memory host: every check's error with nothing
// replaced, the state that a successful one sends, and its adoption by the
// next module's runtime.
#include <gtest/gtest.h>

#include <cerrno>

#include <functional>
#include <string>

#include "console/error_numbers.hpp"
#include "console/errors.hpp"
#include "console/file_table.hpp"
#include "console/screen.hpp"
#include "console/output.hpp"
#include "handoff/crc32.hpp"
#include "handoff/handoff.hpp"
#include "handoff/handoff_entry.hpp"
#include "handoff/module_header.hpp"
#include "handoff/shared_state.hpp"
#include "dos/dos_codes.hpp"
#include "platform/memory_process.hpp"
#include "platform/memory_tty.hpp"
#include "temp_files.hpp"

namespace corvelle {
namespace {

struct ModesTty : MemoryTty {
  // The explicit length of 11 (5 + 1 + 5) keeps the zero byte in the middle. Built from the
  // literal alone, the string would end at "saved", and the test could not tell whether the modes
  // travel as counted bytes.
  std::string original_modes() override { return std::string("saved\0modes", 11); }
};

// Member order matters: the runtime's host is built from the tty, files and process, so they are
// declared before it and destroyed after it.
struct Rig {
  ModesTty tty;
  TempFiles files;
  MemoryProcess process;
  Runtime rt{Host{tty, files, &process, 50}};
  RandomSource random;
  std::string data_path = "DATA\\";

  // Leaves a state that can be recognised on the other side: a trap armed so that errors surface
  // as TrappedError, text on row 24 with the cursor put back to column 1, and a generator already
  // moved on by one draw.
  Rig() {
    start_fresh(rt);
    arm_trap(rt.err);
    files.add_dir("DATA");
    set_cursor(rt, 24, 1);
    print_text(rt, "ENDORSED");
    set_cursor(rt, 24, 1);
    random.next();
  }

  // The error the hand-off raised, or 0 when the run ended instead.
  int attempt(std::string_view name = "PRESS.CHN") {
    // A hand-off leaves by exception either way: a trapped error gives its number, and the end of
    // the run with status 0 counts as success. A plain return is a test failure, and its -1
    // matches none of the expected numbers.
    try {
      hand_off(rt, name, data_path, random);
    } catch (const TrappedError& e) {
      return error_value(e.number);
    } catch (const RunEnded& e) {
      EXPECT_EQ(e.status, 0);
      return 0;
    }
    ADD_FAILURE() << "hand_off returned";
    return -1;
  }
};

// The literal is split after \x7f because a hex escape takes as many hex digits as follow, and the
// E of "ELF" is one.
const std::string kPayload =
    "\x7f"
    "ELF the next module's program";

// Length and checksum are filled in from the payload before the change is applied, so a case
// spoils just the fields it touches and the rest of the header still agrees with the payload.
std::string with_header(std::function<void(ModuleHeader&)> change, std::string payload = kPayload) {
  ModuleHeader h;
  h.payload_length = static_cast<std::uint32_t>(payload.size());
  h.payload_crc = crc32(payload);
  change(h);
  auto b = encode_module_header(h);
  return std::string(b.begin(), b.end()) + payload;
}

TEST(HandOff, EachCheckRaisesItsErrorAndReplacesNothing) {
  const std::string good = make_module_file(kPayload);
  struct Case {
    const char* what;
    std::function<void(Rig&)> setup;
    std::string name;
    int error;
  };
  // The numbers fall into groups: 16 when the module cannot be opened, 26 for a wrong layout word,
  // 2 for size or memory, 20 for a name or path that is too long, and 17 for other bad contents or
  // a refused start.
  const Case cases[] = {
      {"missing module", [](Rig&) {}, "PRESS.CHN", 16},
      {"module only in the data directory", [&](Rig& r) { r.files.add_file("DATA/PRESS.CHN", good); },
       "PRESS.CHN", 16},
      {"a directory of that name", [](Rig& r) { r.files.add_dir("PRESS.CHN"); }, "PRESS.CHN", 16},
      {"open refused",
       [&](Rig& r) {
         // The file exists and is valid, so the 16 comes from the refused open alone.
         r.files.add_file("PRESS.CHN", good);
         r.files.faults.fail(host::Call::open, EACCES, 1, "PRESS.CHN");
       },
       "PRESS.CHN", 16},
      {"empty file", [](Rig& r) { r.files.add_file("PRESS.CHN", ""); }, "PRESS.CHN", 17},
      {"short header", [&](Rig& r) { r.files.add_file("PRESS.CHN", good.substr(0, 17)); }, "PRESS.CHN", 17},
      {"wrong word at 6",
       [](Rig& r) {
         r.files.add_file("PRESS.CHN", with_header([](ModuleHeader& h) { h.string_area = 133; }));
       },
       "PRESS.CHN", 26},
      {"wrong word at 8",
       [](Rig& r) {
         // 0xD4 is 212, the value the success test finds in the sent state. Here it sits in the
         // high byte, so a check that mixed up the two bytes would let it pass.
         r.files.add_file("PRESS.CHN", with_header([](ModuleHeader& h) { h.numeric_area = 0xD400; }));
       },
       "PRESS.CHN", 26},
      {"layout checked before the magic",
       [](Rig& r) {
         // Each of these two alone has its own error, 17 for the magic and 26 for the layout, so
         // the result shows which check runs first.
         r.files.add_file("PRESS.CHN", with_header([](ModuleHeader& h) {
                            h.magic_ok = false;
                            h.numeric_area = 1;
                          }));
       },
       "PRESS.CHN", 26},
      {"over the cap",
       [](Rig& r) {
         // The payload that follows is still the short one. A result of 2 and not 17 shows that
         // the announced length is judged before the payload is found to be too short.
         r.files.add_file("PRESS.CHN",
                          with_header([](ModuleHeader& h) { h.payload_length = kMaxModulePayload + 1; }));
       },
       "PRESS.CHN", 2},
      {"no memory for the image",
       [&](Rig& r) {
         r.files.add_file("PRESS.CHN", good);
         r.process.fail_create = dos::not_enough_memory;
       },
       "PRESS.CHN", 2},
      {"the image cannot take the payload",
       [&](Rig& r) {
         r.files.add_file("PRESS.CHN", good);
         r.process.fail_write = dos::not_enough_memory;
       },
       "PRESS.CHN", 2},
      {"bad magic",
       [](Rig& r) {
         r.files.add_file("PRESS.CHN", with_header([](ModuleHeader& h) { h.magic_ok = false; }));
       },
       "PRESS.CHN", 17},
      {"other format version",
       [](Rig& r) { r.files.add_file("PRESS.CHN", with_header([](ModuleHeader& h) { h.version = 2; })); },
       "PRESS.CHN", 17},
      {"payload shorter than announced",
       [&](Rig& r) { r.files.add_file("PRESS.CHN", good.substr(0, good.size() - 1)); }, "PRESS.CHN", 17},
      {"header only, payload announced",
       [&](Rig& r) { r.files.add_file("PRESS.CHN", good.substr(0, kModuleHeaderSize)); }, "PRESS.CHN", 17},
      {"bad checksum",
       [](Rig& r) {
         // Flipping the lowest bit leaves the length right, so only the checksum comparison can
         // catch it.
         r.files.add_file("PRESS.CHN", with_header([](ModuleHeader& h) { h.payload_crc ^= 1; }));
       },
       "PRESS.CHN", 17},
      {"name of 61 characters", [&](Rig& r) { r.files.add_file(std::string(61, 'M'), good); },
       std::string(61, 'M'), 20},
      {"name of 60 characters, missing", [](Rig&) {}, std::string(60, 'M'), 16},
      {"data path of 255 characters",
       [&](Rig& r) {
         // The module itself is valid, so the 20 can only come from the data path, which is one
         // character over the limit.
         r.files.add_file("PRESS.CHN", good);
         r.data_path.assign(kMaxDataPath + 1, 'p');
       },
       "PRESS.CHN", 20},
      {"start refused for memory",
       [&](Rig& r) {
         // The refusal comes at the last step, when the image has been created and filled, so this
         // case and the next also test that a finished image is given up again.
         r.files.add_file("PRESS.CHN", good);
         r.process.fail_replace = dos::not_enough_memory;
       },
       "PRESS.CHN", 2},
      {"start refused",
       [&](Rig& r) {
         r.files.add_file("PRESS.CHN", good);
         r.process.fail_replace = dos::general_failure;
       },
       "PRESS.CHN", 17},
  };
  for (const auto& c : cases) {
    // A new rig for each case keeps one case's files and planted failures out of the next.
    Rig r;
    c.setup(r);
    // Copies are taken after the setup and before the attempt, so the comparisons below cover just
    // what hand_off itself does.
    Frame screen = r.rt.con.screen;
    RandomSource random = r.random;
    EXPECT_EQ(r.attempt(c.name), c.error) << c.what;
    EXPECT_EQ(error_value(last_error(r.rt.err)), c.error) << c.what;
    EXPECT_TRUE(r.rt.err.handling) << c.what;  // trapped, not reported
    EXPECT_FALSE(r.process.replaced) << c.what;
    EXPECT_TRUE(r.process.images.empty()) << c.what;
    EXPECT_EQ(r.files.open_handles(), 0) << c.what;
    EXPECT_EQ(r.rt.con.screen, screen) << c.what;
    EXPECT_EQ(r.random, random) << c.what;
  }
}

TEST(HandOff, ModuleIsOpenedForReadingOnlyWithoutALock) {
  Rig r;
  // The file is read-only, so an open that also asked for writing would not suit it. In a DOS open
  // mode, 0 means read access with no sharing mode set.
  r.files.add_file("PRESS.CHN", make_module_file(kPayload), /*read_only=*/true);
  EXPECT_EQ(r.attempt(), 0);
  EXPECT_EQ(r.files.last_access(), 0);
  EXPECT_TRUE(r.process.replaced);
}

TEST(HandOff, OpenFilesAreClosedFirst) {
  Rig r;
  open_file(r.rt.files, "DATA\\NOTES.TXT", "O", 1, 128, 1);
  // Output goes to file 1 for one print and then back to the screen with -1, which leaves the text
  // to be completed in the file by the close.
  select_output(r.rt.files, 1);
  print_text(r.rt, "kept");
  select_output(r.rt.files, -1);
  // No module was added, so the hand-off fails with 16. The files are closed all the same, which
  // shows that closing comes before the module is looked for.
  EXPECT_EQ(r.attempt(), 16);
  EXPECT_EQ(open_file_count(r.rt.files), 0);
  EXPECT_EQ(r.files.contents("DATA/NOTES.TXT"), "kept");
}

TEST(HandOff, SuccessStartsThePayloadWithTheSharedState) {
  Rig r;
  r.files.add_file("PRESS.CHN", make_module_file(kPayload));
  // Input waits in two places, a key already decoded and bytes still at the terminal. Both must
  // reach the next module, in this order.
  r.rt.keyboard.push(Key{13, 0});
  r.tty.type("x\x1b[A\x1b[1;");  // a key, an arrow, and half a sequence
  int writes = r.tty.writes;
  EXPECT_EQ(r.attempt(), 0);

  ASSERT_TRUE(r.process.replaced);
  // The image is the payload alone, without the module header in front of it.
  EXPECT_EQ(r.process.started_image, kPayload);
  EXPECT_EQ(r.process.image_name, "PRESS.CHN");
  EXPECT_EQ(r.process.started_name, "PRESS.CHN");
  EXPECT_EQ(r.files.open_handles(), 0);
  EXPECT_GT(r.tty.writes, writes);  // the frame was flushed first

  std::string reason;
  auto s = parse_shared_state(r.process.sent_state, reason);
  ASSERT_TRUE(s) << reason;
  EXPECT_EQ(s->string_area, 132);
  EXPECT_EQ(s->numeric_area, 212);
  EXPECT_EQ(s->data_path, "DATA\\");
  EXPECT_EQ(s->console.screen, r.rt.con.screen);
  EXPECT_EQ(s->console.screen.row, 24);
  EXPECT_EQ(s->console.screen.col, 1);
  EXPECT_FALSE(s->console.screen.cursor_shown);
  EXPECT_EQ(s->console.attr, 0x07);
  EXPECT_EQ(s->terminal_modes, std::string("saved\0modes", 11));
  EXPECT_EQ(s->random, r.random);
  // The queued key comes first, then the x and the arrow decoded from the terminal's bytes. The
  // unfinished sequence yields no key and travels as raw bytes instead.
  EXPECT_EQ(s->keys, (std::vector<Key>{Key{13, 0}, Key{'x', 0}, Key{0, scan::Up}})) << s->keys.size();
  EXPECT_EQ(s->undecoded, "\x1b[1;");
}

TEST(HandOff, TheLongestDataPathAndAnyModuleNameTravelWhole) {
  Rig r;
  r.files.add_dir("SUB");
  r.files.add_file("SUB/NEXT.CHN", make_module_file(kPayload));
  // The path is exactly at the limit, and its bytes lie outside ASCII, so a length cut by one or a
  // converted character would show in the comparison.
  r.data_path.assign(kMaxDataPath, '\xE9');
  EXPECT_EQ(r.attempt("SUB\\NEXT.CHN"), 0);
  ASSERT_TRUE(r.process.replaced);
  EXPECT_EQ(r.process.started_name, "SUB\\NEXT.CHN");
  std::string reason;
  auto s = parse_shared_state(r.process.sent_state, reason);
  ASSERT_TRUE(s) << reason;
  EXPECT_EQ(s->data_path, r.data_path);
}

TEST(HandOffEntry, NoStateIsAFreshStartAndABadOneAReason) {
  MemoryProcess p;
  // The old text must be cleared when there is no state, since an empty reason is what tells a
  // fresh start from a bad state.
  std::string error = "stale";
  EXPECT_FALSE(receive_shared_state(p, error));
  EXPECT_EQ(error, "");

  p.received_state = "not a state";
  EXPECT_FALSE(receive_shared_state(p, error));
  EXPECT_EQ(error, "truncated");

  // The bad state from the step above is still set, so this also shows that the process's own
  // error is reported ahead of the parse error.
  p.receive_error = "CORVELLE_SHARED_FD names no open descriptor";
  EXPECT_FALSE(receive_shared_state(p, error));
  EXPECT_EQ(error, "CORVELLE_SHARED_FD names no open descriptor");
}

TEST(HandOffEntry, TheNextModuleAdoptsWhatWasSentAndDrawsNothing) {
  Rig from;
  from.files.add_file("PRESS.CHN", make_module_file(kPayload));
  from.rt.keyboard.push(Key{'q', 0});
  from.tty.type("\x1b[");
  ASSERT_EQ(from.attempt(), 0);

  MemoryProcess p;
  // Only the sent bytes pass from one process to the other, as they would between two real
  // modules.
  p.received_state = from.process.sent_state;
  std::string error;
  auto s = receive_shared_state(p, error);
  ASSERT_TRUE(s) << error;

  MemoryTty tty;
  TempFiles files;
  Runtime rt{Host{tty, files, &p, 50}};
  // This runtime is deliberately left with an armed trap, an error being handled and output sent
  // to file 3. Adoption must reset all of these, not just fill in what was sent.
  rt.err.trap_armed = true;
  rt.err.last = err::file_not_found;
  rt.err.handling = true;
  rt.files.channels.output = 3;
  adopt_shared_state(rt, *s);
  EXPECT_EQ(rt.con.screen, from.rt.con.screen);
  EXPECT_EQ(rt.con.attr, from.rt.con.attr);
  EXPECT_FALSE(rt.err.trap_armed);
  EXPECT_EQ(rt.err.last, err::none);
  EXPECT_FALSE(rt.err.handling);
  EXPECT_EQ(rt.files.channels.output, -1);
  EXPECT_EQ(open_file_count(rt.files), 0);
  EXPECT_EQ(s->data_path, "DATA\\");
  EXPECT_EQ(s->random, from.random);

  // The screen is the terminal's already: a flush draws no cell.
  flush_screen(rt);
  EXPECT_EQ(tty.output.find("ENDORSED"), std::string::npos);
  EXPECT_EQ(tty.output.find("\x1b[2J"), std::string::npos);

  // The keys come first, then the half sequence completes with new bytes.
  ASSERT_TRUE(rt.keyboard.has_key());
  EXPECT_EQ(rt.keyboard.pop(), (Key{'q', 0}));
  // The sent ESC [ and this B together make the down arrow. If the half sequence were lost, a
  // plain B would come out instead.
  tty.type("B");
  rt.keyboard.take_pending();
  ASSERT_TRUE(rt.keyboard.has_key());
  EXPECT_EQ(rt.keyboard.pop(), (Key{0, scan::Down}));
}

}  // namespace
}  // namespace corvelle
