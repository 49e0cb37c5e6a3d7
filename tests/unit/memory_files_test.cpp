/*
 * Holds the in-memory file host to the answers of the POSIX one over an identical tree, then tests
 * by themselves the two things it adds: faults ordered in advance and locks held by somebody else.
 * Twins adds each file and directory to both trees in one call, so a difference in names or codes
 * comes from the hosts and not from the setup. Searches deliver their entries through a transfer
 * area, which has to be set before find_first and stay alive until the last find_next. The
 * comparison has no table of expected codes: whatever the host answers is the reference.
 */
#include "platform/dosfs/memory_files.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dosfs/dos_codes.hpp"
#include "platform/dosfs/posix_files.hpp"

namespace corvelle {
namespace {

namespace fs = std::filesystem;
using Call = MemoryFiles::Call;

// The same tree on the host and in memory.
struct Twins {
  std::string root;
  PosixFiles host;
  MemoryFiles memory;

  Twins() {
    // mkdtemp writes the final name over the X's, so it needs a writable string; each Twins gets a
    // directory of its own.
    std::string tmpl = (fs::temp_directory_path() / "corvelle-twins-XXXXXX").string();
    root = ::mkdtemp(tmpl.data());
  }
  ~Twins() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // The host name carries the root and the memory name does not, so one rel means the same file in
  // both. The mode is set after the bytes are written, since an ordinary user could not open a
  // file that is already 0444 for writing.
  void file(const std::string& rel, const std::string& bytes = "", bool read_only = false) {
    fs::create_directories(fs::path(root + "/" + rel).parent_path());
    std::ofstream(root + "/" + rel, std::ios::binary) << bytes;
    if (read_only) ::chmod((root + "/" + rel).c_str(), 0444);
    memory.add_file(rel, bytes, read_only);
  }
  void dir(const std::string& rel) {
    fs::create_directories(root + "/" + rel);
    memory.add_dir(rel);
  }
};

struct Listing {
  std::vector<std::string> names;
  int end = -1;
  bool operator==(const Listing&) const = default;
};

// Names are sorted because a host directory has no fixed order. The guard stops after 100 names,
// so a search that never ends shows as an end of dos::ok instead of hanging the test.
Listing find_all(FileHost& files, const std::string& pattern) {
  std::array<std::uint8_t, kTransferAreaSize> area{};
  files.set_transfer_area(area.data());
  Listing l;
  int code = files.find_first(pattern.c_str(), 0);
  for (int guard = 0; code == dos::ok && guard < 100; ++guard) {
    l.names.emplace_back(reinterpret_cast<const char*>(area.data() + kFoundNameOffset));
    code = files.find_next();
  }
  l.end = code;
  std::sort(l.names.begin(), l.names.end());
  return l;
}

TEST(MemoryFiles, AnswersAsTheHostDoes) {
  Twins t;
  t.file("d/A.DAT", "12345");
  t.file("d/b.dat");
  t.file("d/longfilename.txt");
  t.file("d/.hidden");
  t.file("d/RO.DAT", "", true);
  t.file("caf\xc3\xa9/F.DAT");
  t.file("file");
  t.dir("d/SUBDIR");
  t.dir("empty");

  // Without a separator, d*.* and fi*.* look for names in the root itself, not inside d or file.
  // 0x90 is É in code page 437 and has to find the directory spelled with a UTF-8 é.
  for (const char* pattern : {"d/*.*", "D\\?.DAT", "d/*.TXT", "nosuch/*.*", "file/*.*", "empty/*.*",
                              "d*.*", "fi*.*", "CAF\x90\\*.*"}) {
    Listing host = find_all(t.host, t.root + "/" + pattern);
    Listing memory = find_all(t.memory, pattern);
    EXPECT_EQ(memory.names, host.names) << pattern;
    EXPECT_EQ(memory.end, host.end) << pattern;
  }

  struct Open {
    const char* name;
    std::uint8_t access;
  };
  // 0x12 asks for reading and writing with sharing code 1, 0x00 for reading alone with no sharing
  // code.
  const Open opens[] = {
      {"D/A.DAT", 0x12}, {"d\\b.DAT", 0x12}, {"D/MISSING", 0x12}, {"NOSUCH/X", 0x12}, {"d", 0x12},
      {"d", 0x00},       {"D/RO.DAT", 0x12}, {"D/RO.DAT", 0x00},  {"file/x", 0x12},   {"caf\x82/f.dat", 0x12},
  };
  for (const auto& o : opens) {
    int h1 = -1, h2 = -1;
    int host = t.host.open(t.root + "/" + o.name, o.access, h1);
    int memory = t.memory.open(o.name, o.access, h2);
    EXPECT_EQ(memory, host) << o.name << " " << int(o.access);
    // Each side is closed by its own code, so a mismatch does not leave a handle open and upset
    // the count below.
    if (host == dos::ok) t.host.close(h1);
    if (memory == dos::ok) t.memory.close(h2);
  }
  EXPECT_EQ(t.memory.open_handles(), 0);
}

TEST(MemoryFiles, FaultsComeOnTheCallAskedFor) {
  MemoryFiles m;
  m.add_file("F.DAT", "x");
  // The last argument counts calls from here: with 2 the next open passes and the one after it
  // fails.
  m.fail(Call::open, dos::sharing_violation, 2);
  int h = -1;
  ASSERT_EQ(m.open("F.DAT", 0x02, h), dos::ok);
  EXPECT_EQ(m.open("F.DAT", 0x02, h), dos::sharing_violation);
  ASSERT_EQ(m.open("F.DAT", 0x02, h), dos::ok) << "a fault fires once";

  // The extra 3 is how many bytes still fit: of the five offered, "abc" is written and the code
  // stays ok.
  m.fail(Call::write, dos::disk_full, 1, 3);
  std::size_t written = 0;
  const std::uint8_t bytes[] = {'a', 'b', 'c', 'd', 'e'};
  EXPECT_EQ(m.write(h, bytes, 5, written), dos::ok);
  EXPECT_EQ(written, 3u) << "disk full is a short write";
  m.fail(Call::write, dos::write_fault);
  EXPECT_EQ(m.write(h, bytes, 5, written), dos::write_fault);
  EXPECT_EQ(written, 0u);
  // The sizes recorded are those asked for, 5 and 5, not the 3 and 0 that were written.
  EXPECT_EQ(m.write_sizes(), (std::vector<std::size_t>{5, 5}));

  // The handle of the first open was overwritten in h and is still open, so the count is compared
  // with its earlier value, not with zero.
  int before = m.open_handles();
  m.fail(Call::close, dos::general_failure);
  EXPECT_EQ(m.close(h), dos::general_failure);
  EXPECT_EQ(m.open_handles(), before - 1) << "the handle is gone all the same";
  EXPECT_EQ(m.contents("F.DAT"), "abc");

  m.fail(Call::create, dos::too_many_open_files);
  EXPECT_EQ(m.create("G.DAT", h), dos::too_many_open_files);
  EXPECT_FALSE(m.exists("G.DAT"));
  m.fail(Call::remove, dos::access_denied);
  EXPECT_EQ(m.remove("F.DAT"), dos::access_denied);
  EXPECT_TRUE(m.exists("F.DAT"));
  m.fail(Call::find, dos::path_not_found);
  std::array<std::uint8_t, kTransferAreaSize> area{};
  m.set_transfer_area(area.data());
  EXPECT_EQ(m.find_first("*.*", 0), dos::path_not_found);
  EXPECT_EQ(m.find_first("*.*", 0), dos::ok);
}

TEST(MemoryFiles, SharingLocks) {
  MemoryFiles m;
  m.add_file("F.DAT");
  m.add_file("HELD.DAT");
  m.lock_elsewhere("HELD.DAT");
  int a = -1, b = -1;
  EXPECT_EQ(m.open("HELD.DAT", 0x12, a), dos::sharing_violation);
  EXPECT_EQ(m.open("HELD.DAT", 0x02, a), dos::ok) << "an open without the sharing code takes no lock";
  ASSERT_EQ(m.open("F.DAT", 0x12, a), dos::ok);
  EXPECT_EQ(m.open("F.DAT", 0x12, b), dos::sharing_violation);
  // 0x10 only reads, but its sharing code asks for a lock as well, and that meets the one held by
  // a.
  EXPECT_EQ(m.open("F.DAT", 0x10, b), dos::sharing_violation);
  ASSERT_EQ(m.close(a), dos::ok);
  EXPECT_EQ(m.open("F.DAT", 0x12, b), dos::ok);
}

}  // namespace
}  // namespace corvelle
