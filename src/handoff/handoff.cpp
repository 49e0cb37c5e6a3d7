#include "handoff/handoff.hpp"

#include <array>
#include <cstdint>
#include <new>
#include <optional>
#include <string>

#include "console/error_numbers.hpp"
#include "console/file_table.hpp"
#include "console/screen.hpp"
#include "handoff/crc32.hpp"
#include "handoff/module_header.hpp"
#include "handoff/shared_state.hpp"
#include "platform/dosfs/dos_codes.hpp"

namespace corvelle {

namespace {

// Reads up to n bytes; got is short only at the end of the file. False when
// the host refuses the read.
bool read_full(FileHost& files, int handle, std::uint8_t* data, std::size_t n, std::size_t& got) {
  got = 0;
  while (got < n) {
    std::size_t part = 0;
    if (files.read(handle, data + got, n - got, part) != dos::ok) return false;
    if (part == 0) break;
    got += part;
  }
  return true;
}

// The module file, open for the checks: any failure closes it (and drops the
// image) before the error is raised, and so does leaving by an exception.
struct ModuleFile {
  Runtime& rt;
  int handle = -1;
  int image = -1;

  explicit ModuleFile(Runtime& r) : rt(r) {}
  ModuleFile(const ModuleFile&) = delete;
  ModuleFile& operator=(const ModuleFile&) = delete;
  ~ModuleFile() { release(); }

  [[noreturn]] void fail(std::int16_t n, Where where) {
    release();
    raise_error(rt, n, where);
  }
  void release() {
    if (image >= 0) rt.host.process->discard_image(image);
    image = -1;
    if (handle >= 0) rt.host.files.close(handle);
    handle = -1;
  }
};

// Holds the terminal's signals across the replacement; lets them through
// again when it fails.
struct SignalsHeld {
  TtyIo& tty;
  explicit SignalsHeld(TtyIo& t) : tty(t) { tty.hold_signals_for_replacement(); }
  ~SignalsHeld() { tty.release_held_signals(); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
};

// Streams the payload into the image, checking its length and checksum.
void load_payload(ModuleFile& m, const ModuleHeader& header, Where where) {
  std::array<std::uint8_t, 64 * 1024> buffer;
  std::uint32_t crc = 0;
  std::size_t left = header.payload_length;
  while (left > 0) {
    std::size_t got = 0;
    std::size_t want = left < buffer.size() ? left : buffer.size();
    if (!read_full(m.rt.host.files, m.handle, buffer.data(), want, got) || got < want)
      m.fail(err::module_unreadable, where);
    crc = crc32_update(crc, buffer.data(), got);
    int code = m.rt.host.process->write_image(m.image, buffer.data(), got);
    if (code != dos::ok)
      m.fail(code == dos::not_enough_memory ? err::out_of_memory : err::module_unreadable, where);
    left -= got;
  }
  if (crc != header.payload_crc) m.fail(err::module_unreadable, where);
}

[[noreturn]] void attempt_hand_off(Runtime& rt, std::string_view module_name, std::string_view data_path,
                      const RandomSource& random, Where where) {
  close_file(rt, 0, where);
  // A data path is handed over whole or not at all.
  if (module_name.size() > kMaxModuleName || data_path.size() > kMaxDataPath)
    raise_error(rt, err::illegal_argument, where);

  ModuleFile m(rt);
  // Read access only; the host opens non-blocking and close-on-exec and
  // refuses anything that is not a regular file.
  if (rt.host.files.open(module_name, 0, m.handle) != dos::ok) {
    m.handle = -1;
    raise_error(rt, err::file_not_found, where);
  }

  ModuleHeaderBytes bytes{};
  std::size_t got = 0;
  if (!read_full(rt.host.files, m.handle, bytes.data(), bytes.size(), got) || got < bytes.size())
    m.fail(err::module_unreadable, where);
  ModuleHeader header = decode_module_header(bytes);
  if (header.numeric_area != kSharedNumericArea || header.string_area != kSharedStringArea)
    m.fail(err::layout_mismatch, where);

  if (header.payload_length > kMaxModulePayload || rt.host.process == nullptr)
    m.fail(err::out_of_memory, where);
  if (rt.host.process->create_image(module_name, m.image) != dos::ok) {
    m.image = -1;
    m.fail(err::out_of_memory, where);
  }

  if (!header.magic_ok || header.version != kModuleFormatVersion)
    m.fail(err::module_unreadable, where);
  load_payload(m, header, where);
  rt.host.files.close(m.handle);
  m.handle = -1;

  // The terminal shows exactly the frame that travels.
  flush_screen(rt);
  rt.keyboard.take_pending();
  SharedState state;
  state.string_area = kSharedStringArea;
  state.numeric_area = kSharedNumericArea;
  state.data_path = std::string(data_path);
  state.console = rt.con;
  state.terminal_modes = rt.host.tty.original_modes();
  state.random = random;
  state.keys = rt.keyboard.queued();
  state.undecoded = rt.keyboard.undecoded();

  std::optional<std::string> bytes_sent = serialise_shared_state(state);
  if (!bytes_sent) m.fail(err::illegal_argument, where);
  int code;
  {
    // Signals from here on wait for the next module's handlers.
    SignalsHeld held(rt.host.tty);
    code = rt.host.process->replace(m.image, module_name, *bytes_sent);
  }
  if (code == dos::ok) throw RunEnded{0};
  m.fail(code == dos::not_enough_memory ? err::out_of_memory : err::module_unreadable, where);
}

}  // namespace

void hand_off(Runtime& rt, std::string_view module_name, std::string_view data_path,
              const RandomSource& random, Where where) {
  try {
    attempt_hand_off(rt, module_name, data_path, random, where);
  } catch (const std::bad_alloc&) {
    // The module's file and image are released by now.
    out_of_string_space(rt, where);
  }
}

}  // namespace corvelle
