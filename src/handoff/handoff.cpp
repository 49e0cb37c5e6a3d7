#include "handoff/handoff.hpp"

#include <array>
#include <cstdint>
#include <new>
#include <optional>
#include <string>

#include "console/dos_errors.hpp"
#include "console/error_numbers.hpp"
#include "console/file_table.hpp"
#include "console/screen.hpp"
#include "handoff/crc32.hpp"
#include "handoff/module_header.hpp"
#include "handoff/shared_state.hpp"
#include "dos/dos_codes.hpp"

namespace corvelle {

namespace {

// Reads up to n bytes: short only at the end of the file, or with the code
// of the read the host refused.
Moved read_full(FileHost& files, int handle, std::uint8_t* data, std::size_t n) {
  Moved all;
  while (all.bytes < n) {
    Moved part = files.read(handle, data + all.bytes, n - all.bytes);
    if (part.code != dos::ok) return {part.code, all.bytes};
    if (part.bytes == 0) break;
    all.bytes += part.bytes;
  }
  return all;
}

// Every byte asked for, or the error of reading a module.
bool read_whole(FileHost& files, int handle, std::uint8_t* data, std::size_t n) {
  Moved got = read_full(files, handle, data, n);
  return got.code == dos::ok && got.bytes == n;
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

  [[noreturn]] void fail(ErrorNumber n, Where where) {
    release();
    raise_error(rt.err, n, where);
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
    std::size_t want = left < buffer.size() ? left : buffer.size();
    if (!read_whole(m.rt.host.files, m.handle, buffer.data(), want)) m.fail(err::module_unreadable, where);
    crc = crc32_update(crc, buffer.data(), want);
    DosCode code = m.rt.host.process->write_image(m.image, buffer.data(), want);
    if (code != dos::ok) m.fail(error_for(DosStep::module_memory, code), where);
    left -= want;
  }
  if (crc != header.payload_crc) m.fail(err::module_unreadable, where);
}

[[noreturn]] void attempt_hand_off(Runtime& rt, std::string_view module_name, std::string_view data_path,
                                   const RandomSource& random, Where where) {
  close_file(rt.files, 0, where);
  // A data path is handed over whole or not at all.
  if (module_name.size() > kMaxModuleName || data_path.size() > kMaxDataPath)
    raise_error(rt.err, err::illegal_argument, where);

  ModuleFile m(rt);
  // Read access only; the host opens non-blocking and close-on-exec and
  // refuses anything that is not a regular file.
  Opened file = rt.host.files.open(module_name, 0);
  if (file.code != dos::ok) raise_error(rt.err, error_for(DosStep::module_open, file.code), where);
  m.handle = file.handle;

  ModuleHeaderBytes bytes{};
  if (!read_whole(rt.host.files, m.handle, bytes.data(), bytes.size())) m.fail(err::module_unreadable, where);
  ModuleHeader header = decode_module_header(bytes);
  if (header.numeric_area != kSharedNumericArea || header.string_area != kSharedStringArea)
    m.fail(err::layout_mismatch, where);

  if (header.payload_length > kMaxModulePayload || rt.host.process == nullptr)
    m.fail(err::out_of_memory, where);
  Opened image = rt.host.process->create_image(module_name);
  if (image.code != dos::ok) m.fail(error_for(DosStep::module_image, image.code), where);
  m.image = image.handle;

  if (!header.magic_ok || header.version != kModuleFormatVersion) m.fail(err::module_unreadable, where);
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
  DosCode code;
  {
    // Signals from here on wait for the next module's handlers.
    SignalsHeld held(rt.host.tty);
    code = rt.host.process->replace(m.image, module_name, *bytes_sent);
  }
  if (code == dos::ok) throw RunEnded{0, true};
  m.fail(error_for(DosStep::module_memory, code), where);
}

}  // namespace

void hand_off(Runtime& rt, std::string_view module_name, std::string_view data_path,
              const RandomSource& random, Where where) {
  try {
    attempt_hand_off(rt, module_name, data_path, random, where);
  } catch (const std::bad_alloc&) {
    // The module's file and image are released by now.
    out_of_string_space(rt.err, where);
  }
}

}  // namespace corvelle
