/*
 * Tests the layer that answers DOS file calls from a POSIX directory tree, using real files below
 * a fresh temporary root for each test. Helpers such as put and get go to the host directly while
 * opens, writes and searches go through the layer, so each side checks the other. A FaultShim
 * counts host calls or makes them fail while it is in scope, which is why tests create it after
 * their setup. A search belongs to the transfer area it was started in, so the area is set before
 * the first find. The closing tests follow replacement files, which are written beside their
 * target and then either committed or abandoned.
 */
#include "platform/posix_files.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "dos_calls.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dos/dos_codes.hpp"
#include "dos/find_area.hpp"
#include "host/host_calls.hpp"
#include "host/host_faults.hpp"

namespace corvelle {
namespace {

namespace fs = std::filesystem;

// The files object is built without a base directory, so most tests pass names with root in front;
// a PosixFiles built with root takes names relative to it.
struct PosixFilesTest : ::testing::Test {
  std::string root;
  PosixFiles files;

  PosixFilesTest() {
    std::string tmpl = (fs::temp_directory_path() / "corvelle-files-XXXXXX").string();
    root = ::mkdtemp(tmpl.data());
  }
  // Owner rights are added back before the removal, because a directory left at mode 0 can be
  // neither listed nor emptied. The iterator yields a directory before it descends into it, so the
  // rights are there in time. Links are skipped because fs::permissions follows them and would act
  // on the target.
  ~PosixFilesTest() override {
    std::error_code ec;
    for (auto& e : fs::recursive_directory_iterator(root, ec))
      if (!e.is_symlink()) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root, ec);
  }

  std::string at(const std::string& rel) const { return root + "/" + rel; }
  // Makes missing parent directories and empties a file that is already there. The mode comes
  // last, so that a 0444 file can still receive its bytes.
  void put(const std::string& rel, const std::string& bytes, mode_t mode = 0644) {
    fs::create_directories(fs::path(at(rel)).parent_path());
    std::ofstream(at(rel), std::ios::binary) << bytes;
    ::chmod(at(rel).c_str(), mode);
  }
  // A missing file reads as an empty string, so an empty result alone does not prove that the file
  // exists.
  std::string get(const std::string& rel) const {
    std::ifstream in(at(rel), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // What the handle reads from its start.
  std::string read_all(int handle) {
    // A single read of at most 4096 bytes; longer contents would come back cut, so the tests keep
    // theirs short.
    std::string out(4096, '\0');
    std::size_t got = 0;
    EXPECT_EQ(testing::read_into(files, handle, reinterpret_cast<std::uint8_t*>(out.data()), out.size(), got),
              dos::ok);
    out.resize(got);
    return out;
  }
  // Callers set the handle to -1 first, and some close it whenever it is not negative, so a
  // refused open has to leave it below zero.
  DosCode open(const std::string& dos_name, std::uint8_t access, int& handle) {
    return testing::open_into(files, dos_name, access, handle);
  }
  // Opens, reads everything, closes: the code, and the bytes in `bytes`.
  DosCode open_and_read(const std::string& dos_name, std::string& bytes) {
    // On a refused open, bytes keeps what the caller had in it. A loop over several names
    // therefore needs a new string for each, or it would see the previous file's contents.
    int h = -1;
    DosCode code = testing::open_into(files, dos_name, 0x12, h);
    if (code == dos::ok) {
      bytes = read_all(h);
      EXPECT_EQ(files.close(h), dos::ok);
    }
    return code;
  }
};

TEST_F(PosixFilesTest, NamesAreCaseBlindWithEitherSeparator) {
  put("Data/Sub/arapmgt.dat", "found");
  // Three spellings side by side need a case-sensitive host directory. For aBc none matches
  // exactly, and ABC comes first because capitals sort before small letters in byte order.
  put("x/AbC", "AbC");
  put("x/abc", "abc");
  put("x/ABC", "ABC");
  struct Case {
    std::string name;
    DosCode code;
    std::string bytes;
  };
  const Case cases[] = {
      {root + "/Data/Sub/arapmgt.dat", dos::ok, "found"},
      {root + "\\DATA\\SUB\\ARAPMGT.DAT", dos::ok, "found"},
      {root + "/data\\sub/Arapmgt.Dat", dos::ok, "found"},
      {root + "/x/abc", dos::ok, "abc"},  // as written wins
      {root + "/x/aBc", dos::ok, "ABC"},  // else the first in byte order
      {root + "/DATA/SUB/MISSING.DAT", dos::file_not_found, ""},
      {root + "/NOSUCH/ARAPMGT.DAT", dos::path_not_found, ""},
      {root + "/x/abc/F", dos::path_not_found, ""},  // a file as a directory
  };
  for (const auto& c : cases) {
    std::string bytes;
    EXPECT_EQ(open_and_read(c.name, bytes), c.code) << c.name;
    EXPECT_EQ(bytes, c.bytes) << c.name;
  }
}

// Guards against a remembered directory listing that is trusted because the directory's time has
// not moved. The steps add a name, take one away and bring one back in another spelling, and each
// must show at the very next open.
TEST_F(PosixFilesTest, CaseBlindLookupSeesEveryChangeToTheDirectory) {
  put("d/one.dat", "1");
  std::string bytes;
  // This first look-up in another case gives the layer the chance to remember the listing before
  // anything changes.
  EXPECT_EQ(open_and_read(root + "/D/ONE.DAT", bytes), dos::ok);
  // Each change keeps the directory's time stamp, as changes within one
  // tick of a coarse clock do.
  struct stat st;
  ASSERT_EQ(::stat(at("d").c_str(), &st), 0);
  const timespec times[2] = {st.st_atim, st.st_mtim};
  // An ASSERT inside a lambda leaves the lambda only: a failed stamp is reported, but the test
  // runs on.
  auto same_stamp = [&] { ASSERT_EQ(::utimensat(AT_FDCWD, at("d").c_str(), times, 0), 0); };
  put("d/two.dat", "2");
  same_stamp();
  EXPECT_EQ(open_and_read(root + "/D/TWO.DAT", bytes), dos::ok);
  EXPECT_EQ(bytes, "2");
  fs::remove(at("d/one.dat"));
  same_stamp();
  EXPECT_EQ(open_and_read(root + "/D/ONE.DAT", bytes), dos::file_not_found);
  // The spelling differs from the removed one.dat, so opening by the remembered host name would
  // fail here.
  put("d/One.dat", "3");
  same_stamp();
  EXPECT_EQ(open_and_read(root + "/D/ONE.DAT", bytes), dos::ok);
  EXPECT_EQ(bytes, "3");
}

TEST_F(PosixFilesTest, CodePage437NameReachesAUtf8Directory) {
  // The directory name holds é as the two UTF-8 bytes C3 A9. Code page 437 has it as the single
  // byte 82 and the capital as 90, so the second open also needs case folding beyond ASCII.
  put("caf\xc3\xa9/F.DAT", "accent");
  std::string bytes;
  EXPECT_EQ(open_and_read(root + "\\caf\x82\\F.DAT", bytes), dos::ok);  // é typed
  EXPECT_EQ(bytes, "accent");
  EXPECT_EQ(open_and_read(root + "\\CAF\x90\\F.DAT", bytes), dos::ok);  // É typed
}

TEST_F(PosixFilesTest, ReadOnlyFilesAreRefusedForWritingEvenForRoot) {
  // The host does not stop root from writing to a 0444 file, so the layer has to look at the mode
  // itself for the refusals to hold under any user.
  put("RO.DAT", "keep", 0444);
  int h = -1;
  EXPECT_EQ(open(at("RO.DAT"), 0x12, h), dos::access_denied);
  EXPECT_EQ(open(at("RO.DAT"), 0x01, h), dos::access_denied);
  EXPECT_EQ(testing::create_into(files, at("RO.DAT"), h), dos::access_denied);
  EXPECT_EQ(files.remove(at("RO.DAT")), dos::access_denied);
  // The create was refused before it could empty the file.
  EXPECT_EQ(get("RO.DAT"), "keep");
  // Reading alone is allowed.
  ASSERT_EQ(open(at("RO.DAT"), 0x00, h), dos::ok);
  EXPECT_EQ(read_all(h), "keep");
  EXPECT_EQ(files.close(h), dos::ok);
}

TEST_F(PosixFilesTest, OnlyPlainFilesOpen) {
  fs::create_directories(at("DIR"));
  // On the host, opening a pipe just for reading waits until a writer comes. The layer has to
  // refuse it without waiting, or this test would hang instead of fail.
  ASSERT_EQ(::mkfifo(at("PIPE").c_str(), 0666), 0);
  for (const char* name : {"DIR", "PIPE"}) {
    for (std::uint8_t access : {std::uint8_t{0x12}, std::uint8_t{0x00}}) {
      int h = -1;
      EXPECT_EQ(open(at(name), access, h), dos::access_denied) << name << " " << int(access);
    }
    int h = -1;
    EXPECT_EQ(testing::create_into(files, at(name), h), dos::access_denied) << name;
  }
  EXPECT_EQ(files.remove(at("DIR")), dos::access_denied);
  EXPECT_TRUE(fs::is_directory(at("DIR")));
}

TEST_F(PosixFilesTest, NamesOver255BytesNeverReachTheHost) {
  // The root, one separator and the N's add up to exactly 300 bytes, whatever length the temporary
  // root has.
  std::string name = root + "/" + std::string(300 - root.size() - 1, 'N');
  ASSERT_EQ(name.size(), 300u);
  int h = -1;
  EXPECT_EQ(open(name, 0x12, h), dos::path_not_found);
  EXPECT_EQ(testing::create_into(files, name, h), dos::path_not_found);
  EXPECT_EQ(files.remove(name), dos::path_not_found);
  // An empty root shows that the refused create made nothing, not even under a shortened name.
  EXPECT_TRUE(fs::is_empty(root));
}

TEST_F(PosixFilesTest, CreateEmptiesTheCaseBlindMatchAndWrites) {
  // The old contents are 12 bytes and the new ones 5, so a create that failed to empty the file
  // would leave a visible tail.
  put("data/prorat.dat", "old contents");
  int h = -1;
  ASSERT_EQ(testing::create_into(files, root + "\\DATA\\PRORAT.DAT", h), dos::ok);
  const std::string text = "1,2\r\n";
  std::size_t written = 0;
  EXPECT_EQ(
      testing::write_into(files, h, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), written),
      dos::ok);
  EXPECT_EQ(written, text.size());
  EXPECT_EQ(files.close(h), dos::ok);
  EXPECT_EQ(get("data/prorat.dat"), text);
  EXPECT_EQ(std::distance(fs::directory_iterator(at("data")), fs::directory_iterator()), 1)
      << "no second file beside the lower-case one";

  // A new file is made with the name as written; a missing directory is 3.
  ASSERT_EQ(testing::create_into(files, root + "/data/NEW.DAT", h), dos::ok);
  EXPECT_EQ(files.close(h), dos::ok);
  EXPECT_TRUE(fs::exists(at("data/NEW.DAT")));
  EXPECT_EQ(testing::create_into(files, root + "/nosuch/NEW.DAT", h), dos::path_not_found);
}

TEST_F(PosixFilesTest, SeekEndAndHandles) {
  put("A.DAT", "12345");
  int h = -1;
  ASSERT_EQ(open(at("A.DAT"), 0x12, h), dos::ok);
  // A handle is the host's descriptor number itself, which is why fcntl can be asked about it.
  EXPECT_NE(::fcntl(h, F_GETFD) & FD_CLOEXEC, 0) << "every descriptor is close-on-exec";
  std::uint64_t end = 0;
  EXPECT_EQ(testing::seek_end_into(files, h, end), dos::ok);
  EXPECT_EQ(end, 5u);
  // No seek back is made, so the byte lands at offset 5, where the seek to the end left the
  // handle.
  std::size_t written = 0;
  EXPECT_EQ(testing::write_into(files, h, reinterpret_cast<const std::uint8_t*>("6"), 1, written), dos::ok);
  EXPECT_EQ(files.close(h), dos::ok);
  EXPECT_EQ(get("A.DAT"), "123456");
  EXPECT_EQ(files.close(h), dos::invalid_handle);
  // Standard output is a valid descriptor, but the layer did not open it. Closing it by its number
  // must fail and leave it working.
  EXPECT_EQ(files.close(STDOUT_FILENO), dos::invalid_handle) << "only our own handles";
  EXPECT_EQ(files.version_major(), 5);
}

TEST_F(PosixFilesTest, TheSharingLockKeepsOthersOut) {
  put("L.DAT", "x");
  // A second open in this process is refused too.
  int h1 = -1, h2 = -1;
  ASSERT_EQ(open(at("L.DAT"), 0x12, h1), dos::ok);
  // The lock belongs to the open file and not to the process, so two opens in one process conflict
  // just as two processes do.
  EXPECT_EQ(open(at("L.DAT"), 0x12, h2), dos::sharing_violation);
  EXPECT_EQ(files.close(h1), dos::ok);

  // Held by another process: refused until that one ends.
  int ready[2], done[2];
  // The two pipes put the steps in order: over ready the child says that it has the lock, over
  // done the parent lets it go. Without them the parent could try the file too early.
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child opens the file itself, because a descriptor inherited through fork would share the
    // parent's lock instead of competing with it. It leaves through _exit so that the fixture's
    // destructor does not remove the tree the parent is still using.
    PosixFiles other;
    int h = -1;
    char c = testing::open_into(other, at("L.DAT"), 0x12, h) == dos::ok ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(done[0], &c, 1);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_EQ(open(at("L.DAT"), 0x12, h2), dos::sharing_violation);
  EXPECT_EQ(open(at("L.DAT"), 0x10, h2), dos::sharing_violation) << "a reader with the sharing code too";
  ASSERT_EQ(::write(done[1], "x", 1), 1);
  // The lock goes when the child's descriptors are closed at its end, so the parent waits for that
  // before it tries again.
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(open(at("L.DAT"), 0x12, h2), dos::ok);
  EXPECT_EQ(files.close(h2), dos::ok);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

// Reading /proc/self/fd needs a descriptor too, and that one is counted. It is there each time, so
// two results can be compared, but a single one is not the exact number.
std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// An open with its close straight after answers as the open and its close
// would, over every way an open can end, and makes the same calls but
// tests the sharing lock where the open takes it.
TEST_F(PosixFilesTest, AnOpenWithItsCloseAnswersAsTheOpenWouldAndTestsTheLockOnly) {
  put("d/PLAIN.DAT", "p");
  put("d/Mixed.Dat", "m");
  put("d/RO.DAT", "", 0444);
  put("d/HELD.DAT", "h");
  put("d/SHARED.DAT", "s");
  ::symlink("nowhere", at("d/DANGLING.DAT").c_str());
  ::mkfifo(at("d/PIPE.DAT").c_str(), 0644);
  ::mkdir(at("d/SUB.DAT").c_str(), 0755);
  int held = -1, shared = -1;
  // Both holders stay open through the whole table. They belong to the same files object as the
  // opens under test, which works because the lock goes with each open.
  ASSERT_EQ(open(at("d/HELD.DAT"), 0x12, held), dos::ok);      // an exclusive holder
  ASSERT_EQ(open(at("d/SHARED.DAT"), 0x10, shared), dos::ok);  // a reader's shared one
  struct Case {
    const char* name;
    std::uint8_t access;
    DosCode code;
  };
  const Case cases[] = {
      {"d/PLAIN.DAT", 0x12, dos::ok},
      {"d/MIXED.DAT", 0x12, dos::ok},
      {"d/RO.DAT", 0x12, dos::access_denied},
      {"d/RO.DAT", 0x10, dos::ok},
      {"d/HELD.DAT", 0x12, dos::sharing_violation},
      {"d/HELD.DAT", 0x10, dos::sharing_violation},
      {"d/HELD.DAT", 0x02, dos::ok},  // no sharing code: no lock asked for
      {"d/SHARED.DAT", 0x10, dos::ok},
      {"d/SHARED.DAT", 0x12, dos::sharing_violation},
      {"d/DANGLING.DAT", 0x12, dos::file_not_found},
      {"d/PIPE.DAT", 0x12, dos::access_denied},
      {"d/SUB.DAT", 0x12, dos::access_denied},
      {"d/NOSUCH.DAT", 0x12, dos::file_not_found},
      {"e/NOSUCH.DAT", 0x12, dos::path_not_found},
  };
  // Taken with held and shared already open, so both are part of the number that has to stay the
  // same.
  const std::size_t descriptors = open_descriptors();
  for (const Case& c : cases) {
    int h = -1;
    DosCode opened = open(at(c.name), c.access, h);
    // The plain open is closed before open_and_close runs; otherwise its own lock would turn the
    // second answer into a sharing violation.
    if (h >= 0) EXPECT_EQ(files.close(h), dos::ok);
    EXPECT_EQ(opened, c.code) << c.name;
    // Created after the plain open, so that the counts cover open_and_close alone.
    host::FaultShim counting;
    OpenedAndClosed both = files.open_and_close(at(c.name), c.access);
    EXPECT_EQ(both.opened, c.code) << c.name;
    // When the open is refused there is nothing to close, and closed is still ok.
    EXPECT_EQ(both.closed, dos::ok) << c.name;
    EXPECT_EQ(counting.calls(host::Call::ofd_lock), 0) << c.name;
    // The lock is asked of a plain file opened with sharing code 1 alone.
    bool asked = (c.code == dos::ok || c.code == dos::sharing_violation) && (c.access & 0x70) == 0x10;
    // 0x12 & 0x70 is 0x10, so HELD.DAT with 0x12 is tested once; with 0x02 the mask leaves 0 and
    // no test is made. RO.DAT with 0x12 is refused for its mode before the lock comes up.
    EXPECT_EQ(counting.calls(host::Call::ofd_test), asked ? 1 : 0) << c.name;
    EXPECT_EQ(open_descriptors(), descriptors) << c.name << ": nothing is left open";
  }
  EXPECT_EQ(files.close(held), dos::ok);
  EXPECT_EQ(files.close(shared), dos::ok);
  EXPECT_EQ(files.open_and_close(at("d/HELD.DAT"), 0x12).opened, dos::ok) << "free once its holder closes";
}

// Where the host has no open file description locks, the whole-file lock
// answers for the test as it does for the open, and a close that fails is
// the close's own code.
TEST_F(PosixFilesTest, AnOpenWithItsCloseFallsBackToTheWholeFileLockAndReportsTheClose) {
  put("L.DAT", "x");
  {
    host::FaultShim shim;
    // EINVAL is how a kernel answers a lock command it does not know.
    shim.fail(host::Call::ofd_test, EINVAL);
    OpenedAndClosed both = files.open_and_close(at("L.DAT"), 0x12);
    EXPECT_EQ(both.opened, dos::ok);
    EXPECT_EQ(shim.calls(host::Call::flock), 1);
  }
  {
    host::FaultShim shim;
    shim.fail(host::Call::close, EIO);
    // The failed close must not change the code of the open: the file could be opened, and opened
    // says so.
    OpenedAndClosed both = files.open_and_close(at("L.DAT"), 0x12);
    EXPECT_EQ(both.opened, dos::ok);
    EXPECT_NE(both.closed, dos::ok);
  }
}

// Every 8.3 name a search delivers, and the code that ended it.
struct Listing {
  std::vector<std::string> names;
  DosCode end = dos::ok;
};

// names_only changes just the call that starts the search; find_next carries on either kind. Names
// are sorted because the host lists them in no fixed order. If the guard of 1000 runs out, end is
// still dos::ok, so a check for no_more_files catches a search that does not end.
Listing find_all(FileHost& files, const std::string& pattern, std::uint8_t attributes = 0,
                 bool names_only = false) {
  std::array<std::uint8_t, kTransferAreaSize> area{};
  files.set_transfer_area(area.data());
  Listing l;
  DosCode code = names_only ? files.find_names_first(pattern.c_str(), attributes)
                            : files.find_first(pattern.c_str(), attributes);
  for (int guard = 0; code == dos::ok && guard < 1000; ++guard) {
    l.names.emplace_back(reinterpret_cast<const char*>(area.data() + kFoundNameOffset));
    code = files.find_next();
  }
  l.end = code;
  std::sort(l.names.begin(), l.names.end());
  return l;
}

using Names = std::vector<std::string>;

Names find_names(FileHost& files, const std::string& pattern) { return find_all(files, pattern).names; }

TEST_F(PosixFilesTest, OpensAnswerAsDosDidWithRelativeNamesFromTheLayersDirectory) {
  put("d/A.DAT", "12345");
  put("d/b.dat", "");
  put("d/RO.DAT", "", 0444);
  put("caf\xc3\xa9/F.DAT", "");
  put("file", "");
  // Built with root as its base: the names below find their files although the process's current
  // directory is somewhere else.
  PosixFiles here(root);
  struct Case {
    const char* name;
    std::uint8_t access;
    DosCode code;
  } cases[] = {
      {"D/A.DAT", 0x12, dos::ok},
      {"d\\b.DAT", 0x12, dos::ok},
      {"D/MISSING", 0x12, dos::file_not_found},
      {"NOSUCH/X", 0x12, dos::path_not_found},
      {"d", 0x12, dos::access_denied},
      {"d", 0x00, dos::access_denied},
      {"D/RO.DAT", 0x12, dos::access_denied},
      {"D/RO.DAT", 0x00, dos::ok},
      {"file/x", 0x12, dos::path_not_found},
      {"caf\x82/f.dat", 0x12, dos::ok},
  };
  for (const Case& c : cases) {
    int h = -1;
    EXPECT_EQ(testing::open_into(here, c.name, c.access, h), c.code) << c.name << " " << int(c.access);
    if (h >= 0) {
      EXPECT_EQ(here.close(h), dos::ok);
    }
  }
  EXPECT_EQ(here.open_handles(), 0u);
  // The single ? takes one character, so RO.DAT stays out, and b.dat is delivered in capitals.
  EXPECT_EQ(find_names(here, "D\\?.DAT"), (std::vector<std::string>{"A.DAT", "B.DAT"}));
}

TEST_F(PosixFilesTest, SearchListsPlainVisibleFilesIn83Form) {
  put("d/A.DAT", "12345");
  put("d/b.dat", "");
  put("d/longfilename.txt", "");
  put("d/.hidden", "");
  put("d/RO.DAT", "", 0444);
  fs::create_directories(at("d/SUBDIR"));
  fs::create_directories(at("d/sub.dir"));
  fs::create_symlink("A.DAT", at("d/LINK.DAT"));
  fs::create_symlink("SUBDIR", at("d/DIRLINK"));
  fs::create_symlink("NOWHERE", at("d/DANGLING"));
  ASSERT_EQ(::mkfifo(at("d/FIFO").c_str(), 0666), 0);

  // With attributes 0 the directories, the link to a directory and the hidden file are left out,
  // as are the pipe and the dangling link. LINK.DAT counts as a plain file because its target is
  // one. A long name keeps its first six characters and gets ~1: longfilename.txt becomes
  // LONGFI~1.TXT.
  Listing all = find_all(files, root + "\\D\\*.*");
  EXPECT_EQ(all.names, (Names{"A.DAT", "B.DAT", "LINK.DAT", "LONGFI~1.TXT", "RO.DAT"}));
  EXPECT_EQ(all.end, dos::no_more_files);

  EXPECT_EQ(find_all(files, root + "/d/?.DAT").names, (Names{"A.DAT", "B.DAT"}));
  EXPECT_EQ(find_all(files, root + "/d/*.TXT").names, (Names{"LONGFI~1.TXT"}));
  // The attribute bits add to the plain files and do not replace them. DIRLINK now appears as the
  // directory it leads to and .hidden as HIDDEN~1, while the pipe and the dangling link fit no
  // attribute and stay out.
  EXPECT_EQ(find_all(files, root + "/d/*.*", kAttrDirectory | kAttrHidden).names,
            (Names{"A.DAT", "B.DAT", "DIRLINK", "HIDDEN~1", "LINK.DAT", "LONGFI~1.TXT", "RO.DAT", "SUB.DIR",
                   "SUBDIR"}));
}

// A search for names alone takes "plain file" and "directory" from the
// entry's type and asks for a status only for the links.
TEST_F(PosixFilesTest, ANamesOnlySearchFindsTheSameNamesWithAStatusOnlyForLinks) {
  put("d/A.DAT", "12345");
  put("d/b.dat", "");
  put("d/RO.DAT", "", 0444);
  // Forty more plain files make a status call per entry stand out against the expected three.
  for (int i = 0; i < 40; ++i) put("d/other" + std::to_string(i) + ".txt", "");
  fs::create_directories(at("d/SUBDIR"));
  fs::create_symlink("A.DAT", at("d/LINK.DAT"));
  fs::create_symlink("SUBDIR", at("d/DIRLINK"));
  fs::create_symlink("NOWHERE", at("d/DANGLING"));
  ASSERT_EQ(::mkfifo(at("d/FIFO").c_str(), 0666), 0);
  for (std::uint8_t attributes : {std::uint8_t{0}, std::uint8_t(kAttrDirectory | kAttrHidden)}) {
    // The full search runs before the shim exists, so its status calls are not counted.
    Listing full = find_all(files, root + "/d/*.*", attributes);
    host::FaultShim counting;
    Listing names = find_all(files, root + "/d/*.*", attributes, true);
    EXPECT_EQ(names.names, full.names) << int(attributes);
    EXPECT_EQ(names.end, dos::no_more_files);
    EXPECT_EQ(counting.calls(host::Call::fstatat), 3) << "LINK.DAT, DIRLINK and DANGLING only";
  }
}

// The rest of a search in one call leaves the area as the last find next
// that found an entry left it, with the same code, the same host calls and
// the search ended, whatever the pattern, the attributes and the entries.
TEST_F(PosixFilesTest, TheRestOfASearchEndsAsFindNextOneByOneDoes) {
  put("d/A.DAT", "12345");
  put("d/b.dat", "");
  put("d/RO.DAT", "", 0444);
  put("d/.hidden", "");
  put("d/longfilename.txt", "");
  for (int i = 0; i < 40; ++i) put("d/other" + std::to_string(i) + ".txt", "");
  fs::create_directories(at("d/SUBDIR"));
  fs::create_symlink("RO.DAT", at("d/LINK.DAT"));
  fs::create_symlink("SUBDIR", at("d/DIRLINK"));
  fs::create_symlink("NOWHERE", at("d/DANGLING"));
  ASSERT_EQ(::mkfifo(at("d/FIFO").c_str(), 0666), 0);
  fs::create_directories(at("one"));
  put("one/ONLY.DAT", "1");
  fs::create_directories(at("two"));
  put("two/FIRST.DAT", "");
  put("two/second.dat", "22");
  struct Case {
    std::string pattern;
    std::uint8_t attributes;
  };
  const Case cases[] = {
      {"/d/*.*", 0},      {"/d/*.*", kAttrDirectory | kAttrHidden},
      {"/d/*.DAT", 0},    {"/d/O*.TXT", 0},
      {"/d/NOSUCH.*", 0}, {"/one/*.*", 0},
      {"/two/*.*", 0},
  };
  for (const Case& c : cases) {
    for (bool names_only : {false, true}) {
      std::string pattern = root + c.pattern;
      // Starts a search in an area filled with 0xEE. Both ways begin with the same bytes, so a
      // byte that one of them writes and the other leaves alone shows in the comparison.
      auto first = [&](std::array<std::uint8_t, kTransferAreaSize>& area) {
        area.fill(0xEE);
        files.set_transfer_area(area.data());
        return names_only ? files.find_names_first(pattern.c_str(), c.attributes)
                          : files.find_first(pattern.c_str(), c.attributes);
      };
      std::array<std::uint8_t, kTransferAreaSize> by_one{}, at_once{};
      DosCode one_first, one_end, rest_first;
      bool one_found = false;
      int one_stats, one_reads, rest_stats, rest_reads;
      {
        host::FaultShim counting;
        one_end = one_first = first(by_one);
        while (one_end == dos::ok && (one_end = files.find_next()) == dos::ok) one_found = true;
        one_stats = counting.calls(host::Call::fstatat);
        one_reads = counting.calls(host::Call::readdir);
      }
      FileHost::FoundRest rest;
      {
        host::FaultShim counting;
        rest_first = first(at_once);
        // If the first find already failed there is no search to finish, so its code stands as the
        // result with nothing found, as in the one-by-one loop.
        rest = {rest_first, false};
        if (rest_first == dos::ok) rest = files.find_rest();
        rest_stats = counting.calls(host::Call::fstatat);
        rest_reads = counting.calls(host::Call::readdir);
      }

      std::string what =
          c.pattern + " attributes " + std::to_string(c.attributes) + (names_only ? " names" : "");
      EXPECT_EQ(rest_first, one_first) << what;
      EXPECT_EQ(rest.code, one_end) << what;
      EXPECT_EQ(rest.found, one_found) << what;
      // The search id in the first bytes is the host's own; the entry follows.
      EXPECT_TRUE(std::equal(at_once.begin() + 21, at_once.end(), by_one.begin() + 21)) << what;
      EXPECT_EQ(rest_stats, one_stats) << what;
      EXPECT_EQ(rest_reads, one_reads) << what;
      // Both ways ran to the end of the directory, and reaching the end has to release the search
      // without a further call.
      EXPECT_EQ(files.open_searches(), 0u) << what;
    }
  }
  // Without a search in the area nothing is found and nothing written.
  std::array<std::uint8_t, kTransferAreaSize> fresh{};
  // The fill stands where a search id would be, so this also shows that an id the layer never gave
  // out is turned away.
  fresh.fill(0xEE);
  files.set_transfer_area(fresh.data());
  FileHost::FoundRest none = files.find_rest();
  EXPECT_EQ(none.code, dos::no_more_files);
  EXPECT_FALSE(none.found);
  EXPECT_TRUE(std::all_of(fresh.begin(), fresh.end(), [](std::uint8_t b) { return b == 0xEE; }));
}

// Looking up names that exist as written reads no directory, and each
// such file costs the calls that can change the outcome alone: the open
// (the name is there), its status (a plain file, writable when asked), its
// sharing lock (nobody else has it) and the close; no look-up before the open.
TEST_F(PosixFilesTest, NamesFoundAsWrittenNeedNoDirectoryWalk) {
  // With 200 other files in the directory, a walk would show up as a large number of readdir
  // calls.
  for (int i = 0; i < 200; ++i) put("d/other" + std::to_string(i) + ".txt", "");
  const char* const names[] = {"ARAPMGT.DAT", "BAL0.DAT", "UNSTAFF.DAT"};
  for (const char* n : names) put(std::string("d/") + n, "");
  host::FaultShim counting;
  for (const char* n : names) {
    int handle = -1;
    ASSERT_EQ(testing::open_into(files, root + "/d/" + n, 0x12, handle), dos::ok) << n;
    EXPECT_EQ(files.close(handle), dos::ok);
  }
  EXPECT_EQ(counting.calls(host::Call::fdopendir), 0);
  EXPECT_EQ(counting.calls(host::Call::readdir), 0);
  const int n = static_cast<int>(std::size(names));
  struct Count {
    host::Call call;
    const char* what;
    int expected;
  };
  // Each of the three files is opened with 0x12, whose sharing code asks for the lock, so three
  // locks are expected. A zero for lstat, stat and fstatat means that nothing is looked up by name
  // apart from the open itself.
  for (const Count& c : {Count{host::Call::open, "open", n}, Count{host::Call::fstat, "fstat", n},
                         Count{host::Call::ofd_lock, "lock", n}, Count{host::Call::close, "close", n},
                         Count{host::Call::lstat, "lstat", 0}, Count{host::Call::stat, "stat", 0},
                         Count{host::Call::fstatat, "fstatat", 0}})
    EXPECT_EQ(counting.calls(c.call), c.expected) << c.what;
}

// A name not there as written still finds its case-blind match, and each
// refusal keeps its code, whichever way the name was reached.
TEST_F(PosixFilesTest, ANameNotThereAsWrittenTakesTheLookUpsWayWithItsAnswers) {
  put("d/Mixed.Dat", "m");
  put("d/RO.DAT", "", 0444);
  ::symlink("nowhere", at("d/DANGLING.DAT").c_str());
  ::mkfifo(at("d/PIPE.DAT").c_str(), 0644);
  struct Case {
    const char* name;
    std::uint8_t access;
    DosCode code;
    bool looks_up;  // the directory is read for a case-blind match
  } cases[] = {
      {"d/MIXED.DAT", 0x12, dos::ok, true},
      {"d/Mixed.Dat", 0x12, dos::ok, false},
      {"d/ro.dat", 0x12, dos::access_denied, true},
      {"d/RO.DAT", 0x12, dos::access_denied, false},
      {"d/DANGLING.DAT", 0x12, dos::file_not_found, false},
      {"d/PIPE.DAT", 0x10, dos::access_denied, false},
      {"d/NOSUCH.DAT", 0x12, dos::file_not_found, true},
      {"e/NOSUCH.DAT", 0x12, dos::path_not_found, true},
  };
  for (const Case& c : cases) {
    PosixFiles here(root);  // its own listings: each case reads the directory anew
    host::FaultShim counting;
    int h = -1;
    EXPECT_EQ(testing::open_into(here, c.name, c.access, h), c.code) << c.name;
    if (h >= 0) EXPECT_EQ(here.close(h), dos::ok);
    // DANGLING.DAT needs no walk: the link is there as written and just its target is missing. For
    // e/NOSUCH.DAT it is the directory e that is searched for, in the root.
    EXPECT_EQ(counting.calls(host::Call::fdopendir) > 0, c.looks_up) << c.name;
  }
}

TEST_F(PosixFilesTest, FoundEntryHasTheDosLayout) {
  put("d/A.DAT", "12345");
  put("d/RO.DAT", "", 0444);
  struct stat st;
  ASSERT_EQ(::stat(at("d/A.DAT").c_str(), &st), 0);
  // One byte longer than the area, so the 0xEE in the extra byte reveals a write past the end.
  std::array<std::uint8_t, kTransferAreaSize + 1> area;
  area.fill(0xEE);
  files.set_transfer_area(area.data());
  ASSERT_EQ(files.find_first((root + "/d/A.*").c_str(), 0), dos::ok);
  EXPECT_EQ(area[21], kAttrArchive);
  // Numbers are stored low byte first: time at 22, date at 24, and the size in four bytes from 26.
  // The name field runs from 30 to 42, thirteen bytes, which is 8 + 1 + 3 and the closing zero.
  EXPECT_EQ(area[22] | area[23] << 8, dos_time(st.st_mtime));
  EXPECT_EQ(area[24] | area[25] << 8, dos_date(st.st_mtime));
  EXPECT_EQ(area[26] | area[27] << 8 | area[28] << 16 | area[29] << 24, 5);
  // Comparing six characters for a five-letter name takes in the closing zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(area.data() + 30), 6), std::string("A.DAT\0", 6));
  EXPECT_EQ(area[42], 0);
  EXPECT_EQ(area[43], 0xEE) << "nothing past the 43 bytes";
  ASSERT_EQ(files.find_first((root + "/d/RO.*").c_str(), 0), dos::ok);
  EXPECT_EQ(area[21], kAttrArchive | kAttrReadOnly);
}

TEST_F(PosixFilesTest, SearchOutcomesForTheProbe) {
  put("data/F.DAT", "");
  fs::create_directories(at("empty"));
  put("file", "");
  struct Case {
    std::string pattern;
    DosCode first;
  };
  // A first find tells a missing directory from one without matches. data*.* looks in root, where
  // the one match is a directory, which attributes 0 do not list; fi*.* finds the plain file. A
  // last component that is too long merely matches nothing, but a directory part that is too long
  // is a missing path. The 130 bytes of 0x82 become 260 in UTF-8, which is over the host's 255 for
  // one name.
  const Case cases[] = {
      {root + "/data/*.*", dos::ok},
      {root + "/DATA/*.*", dos::ok},  // case-blind directory part
      {root + "\\nosuch\\*.*", dos::path_not_found},
      {root + "/nosuch/deeper/*.*", dos::path_not_found},
      {root + "/file/*.*", dos::path_not_found},  // not a directory
      {root + "/empty/*.*", dos::no_more_files},
      {root + "/data*.*", dos::no_more_files},  // no closing separator: names in root
      {root + "/fi*.*", dos::ok},
      {root + "/" + std::string(256, 'Q'), dos::no_more_files},               // last component too long
      {"/" + std::string(256, 'q') + "/*.*", dos::path_not_found},            // directory too long
      {root + "/" + std::string(130, '\x82') + "/*.*", dos::path_not_found},  // too long on the host
  };
  for (const auto& c : cases) {
    std::array<std::uint8_t, kTransferAreaSize> area{};
    files.set_transfer_area(area.data());
    // Searches that succeed are not run to their end here, so the count is compared with its value
    // before the call and not with zero.
    std::size_t before = files.open_searches();
    EXPECT_EQ(files.find_first(c.pattern.c_str(), 0), c.first) << c.pattern;
    if (c.first != dos::ok) {
      EXPECT_EQ(files.open_searches(), before) << "a failed search holds nothing";
    }
  }
}

TEST_F(PosixFilesTest, RelativePatternsSearchTheCurrentDirectory) {
  put("F.DAT", "");
  // The current directory belongs to the whole process, and root is removed after the test, so the
  // old one has to be put back. The files object existed before the change, so finding F.DAT shows
  // that relative patterns are resolved when the search starts.
  std::string old = fs::current_path();
  fs::current_path(root);
  Listing here = find_all(files, "*.*");
  Listing dot = find_all(files, ".\\*.*");
  fs::current_path(old);
  EXPECT_EQ(here.names, Names{"F.DAT"});
  EXPECT_EQ(dot.names, Names{"F.DAT"});
}

TEST_F(PosixFilesTest, EachAreaCarriesItsOwnSearch) {
  for (const char* n : {"A", "B", "C"}) put(std::string("d/") + n, "");
  std::array<std::uint8_t, kTransferAreaSize> one{}, two{};
  std::string pattern = root + "/d/*.*";
  auto name = [](const std::array<std::uint8_t, kTransferAreaSize>& a) {
    return std::string(reinterpret_cast<const char*>(a.data() + kFoundNameOffset));
  };
  files.set_transfer_area(one.data());
  ASSERT_EQ(files.find_first(pattern.c_str(), 0), dos::ok);
  std::string first_one = name(one);
  files.set_transfer_area(two.data());
  ASSERT_EQ(files.find_first(pattern.c_str(), 0), dos::ok);
  // Going back to the first area has to continue its own search, although another has been started
  // over the same pattern in between.
  files.set_transfer_area(one.data());
  ASSERT_EQ(files.find_next(), dos::ok);
  EXPECT_NE(name(one), first_one);
  EXPECT_EQ(files.open_searches(), 2u);

  // A new search in an area abandons its old one; nothing leaks.
  for (int i = 0; i < 50; ++i) ASSERT_EQ(files.find_first(pattern.c_str(), 0), dos::ok);
  // The 50 searches all used area one, each taking the place of the one before, so just the latest
  // of them and the one in area two remain.
  EXPECT_EQ(files.open_searches(), 2u);
  // Areas abandoned without a new search are bounded.
  std::vector<std::array<std::uint8_t, kTransferAreaSize>> many(40);
  // None of these 40 searches is finished, so the layer has to give up older ones to stay within
  // kMaxSearches.
  for (auto& a : many) {
    files.set_transfer_area(a.data());
    ASSERT_EQ(files.find_first(pattern.c_str(), 0), dos::ok);
  }
  EXPECT_LE(files.open_searches(), kMaxSearches);
  // A fresh area has no search to continue.
  std::array<std::uint8_t, kTransferAreaSize> fresh{};
  files.set_transfer_area(fresh.data());
  EXPECT_EQ(files.find_next(), dos::no_more_files);
}

TEST_F(PosixFilesTest, AnUnreadableDirectoryIsAccessDenied) {
  // Root reads every directory: the check runs as an unprivileged user.
  fs::create_directories(at("locked"));
  put("locked/F.DAT", "");
  // An ordinary owner is shut out by mode 0. Root is not, so there the directory gets 0700 and the
  // child becomes another user. The temporary root is opened to 0755 because mkdtemp makes it
  // 0700, and that user could otherwise not get as far as locked.
  bool as_root = ::geteuid() == 0;
  ::chmod(at("locked").c_str(), as_root ? 0700 : 0);
  ::chmod(root.c_str(), 0755);
  passwd* nobody = ::getpwnam("nobody");
  if (as_root && !nobody) GTEST_SKIP() << "no unprivileged user";
  // The user is changed in a child process because the change cannot be undone, and the later
  // tests need the original user.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first, since a process that has given up root may no longer change it. Exit
    // code 99 marks a failed change of user and keeps it apart from the DOS codes, which also come
    // back as the exit status.
    if (as_root && (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)) ::_exit(99);
    PosixFiles f;
    std::array<std::uint8_t, kTransferAreaSize> area{};
    f.set_transfer_area(area.data());
    ::_exit(dos_number(f.find_first((root + "/locked/*.*").c_str(), 0)));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // The status carries a DOS code only if the child exited by itself; after a signal WEXITSTATUS
  // would mean nothing.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), dos_number(dos::access_denied));
}

}  // namespace
}  // namespace corvelle

namespace corvelle {
namespace {

// A replacement handle is written like any other and then ends in one of two ways:
// commit_replacement puts the new file under the name, close throws it away.
struct ReplacementTest : PosixFilesTest {
  // Gives back the code alone. A short write can also answer ok, so the tests confirm the result
  // by reading the file.
  DosCode write_text(int h, const std::string& text) {
    std::size_t written = 0;
    return testing::write_into(files, h, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                               written);
  }
  // Includes names that begin with a dot, so a leftover temporary shows. After sorting it comes
  // first, since '.' is below the letters and digits in byte order.
  std::vector<std::string> names_in(const std::string& rel) const {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(at(rel))) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(ReplacementTest, TheOldFileStaysWholeUntilTheCommitPutsTheNewOneInPlace) {
  // 0640 is a mode that a create does not normally give, so the check at the end can tell a fresh
  // file from one that took over the old mode.
  put("data/PRORAT.DAT", "old table", 0640);
  int h = -1;
  ASSERT_EQ(testing::replacement_into(files, root + "/data/PRORAT.DAT", h), dos::ok);
  EXPECT_NE(::fcntl(h, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(write_text(h, "new table"), dos::ok);
  // Until the commit the name still holds the old file, the new one waits
  // beside it under a hidden name.
  EXPECT_EQ(get("data/PRORAT.DAT"), "old table");
  auto during = names_in("data");
  ASSERT_EQ(during.size(), 2u);
  EXPECT_EQ(during[0].front(), '.');
  EXPECT_EQ(files.commit_replacement(h), dos::ok);
  EXPECT_EQ(get("data/PRORAT.DAT"), "new table");
  EXPECT_EQ(names_in("data"), std::vector<std::string>{"PRORAT.DAT"});
  EXPECT_LT(::fcntl(h, F_GETFD), 0) << "the commit closed the handle";
  // A fresh file, as a create made it before.
  struct stat st;
  ASSERT_EQ(::stat(at("data/PRORAT.DAT").c_str(), &st), 0);
  // The mask can be read only by setting it, so it is set to 0 for a moment and put back. With a
  // mask of 022 the expected mode is 0644.
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST_F(ReplacementTest, AnAbandonedReplacementLeavesNothingBehind) {
  put("data/PRORAT.DAT", "old table");
  int h = -1;
  ASSERT_EQ(testing::replacement_into(files, root + "/data/PRORAT.DAT", h), dos::ok);
  EXPECT_EQ(write_text(h, "part"), dos::ok);
  EXPECT_EQ(files.close(h), dos::ok);
  EXPECT_EQ(get("data/PRORAT.DAT"), "old table");
  EXPECT_EQ(names_in("data"), std::vector<std::string>{"PRORAT.DAT"});

  // Nor does one the host still holds when it goes away.
  {
    // Destroyed with the replacement still open: the destructor has to remove the temporary.
    // Afterwards h is just a stale number and must not be used.
    PosixFiles other;
    ASSERT_EQ(testing::replacement_into(other, root + "/data/PRORAT.DAT", h), dos::ok);
  }
  EXPECT_EQ(names_in("data"), std::vector<std::string>{"PRORAT.DAT"});
}

TEST_F(ReplacementTest, TheNameIsResolvedOnceExactNameFirst) {
  // Both spellings exist, so the commit must go to the file chosen when the replacement was opened
  // and leave the other as it was.
  put("data/PRORAT.DAT", "upper");
  put("data/prorat.dat", "lower");
  int h = -1;
  ASSERT_EQ(testing::replacement_into(files, root + "/data/PRORAT.DAT", h), dos::ok);
  EXPECT_EQ(write_text(h, "new"), dos::ok);
  EXPECT_EQ(files.commit_replacement(h), dos::ok);
  EXPECT_EQ(get("data/PRORAT.DAT"), "new");
  EXPECT_EQ(get("data/prorat.dat"), "lower");

  // Only another spelling: that file is replaced, under its own name; no
  // file yet: the name as written.
  put("other/Prorat.Dat", "mixed");
  ASSERT_EQ(testing::replacement_into(files, root + "\\OTHER\\PRORAT.DAT", h), dos::ok);
  EXPECT_EQ(files.commit_replacement(h), dos::ok);
  EXPECT_EQ(names_in("other"), std::vector<std::string>{"Prorat.Dat"});
  // Nothing was written before the commit, so the empty file shows that the old contents were
  // replaced and not kept.
  EXPECT_EQ(get("other/Prorat.Dat"), "");
  fs::create_directories(at("empty"));
  ASSERT_EQ(testing::replacement_into(files, root + "/empty/PRORAT.DAT", h), dos::ok);
  EXPECT_EQ(files.commit_replacement(h), dos::ok);
  EXPECT_EQ(names_in("empty"), std::vector<std::string>{"PRORAT.DAT"});
}

TEST_F(ReplacementTest, ALinkIsReplacedAndWhatItPointsToKept) {
  put("elsewhere/TABLE.DAT", "keep me");
  fs::create_directories(at("data"));
  // Writing through the link would change TABLE.DAT. The commit has to replace the directory entry
  // instead, so that the link itself gives way to a plain file.
  fs::create_symlink(at("elsewhere/TABLE.DAT"), at("data/PRORAT.DAT"));
  int h = -1;
  ASSERT_EQ(testing::replacement_into(files, root + "/data/PRORAT.DAT", h), dos::ok);
  EXPECT_EQ(write_text(h, "new"), dos::ok);
  EXPECT_EQ(files.commit_replacement(h), dos::ok);
  EXPECT_EQ(get("elsewhere/TABLE.DAT"), "keep me");
  EXPECT_FALSE(fs::is_symlink(at("data/PRORAT.DAT")));
  EXPECT_EQ(get("data/PRORAT.DAT"), "new");
}

TEST_F(ReplacementTest, WhatCreateRefusedStaysRefused) {
  put("data/READONLY.DAT", "ro", 0444);
  fs::create_directories(at("data/SUBDIR.DAT"));
  int h = -1;
  EXPECT_EQ(testing::replacement_into(files, root + "/data/READONLY.DAT", h), dos::access_denied);
  EXPECT_EQ(testing::replacement_into(files, root + "/data/SUBDIR.DAT", h), dos::access_denied);
  EXPECT_EQ(testing::replacement_into(files, root + "/nosuch/PRORAT.DAT", h), dos::path_not_found);
  EXPECT_EQ(testing::replacement_into(files, root + "/" + std::string(300, 'N'), h), dos::path_not_found);
  EXPECT_EQ(get("data/READONLY.DAT"), "ro");
  // Exactly the two old entries remain, so a refused replacement has not left a temporary behind
  // either.
  EXPECT_EQ(names_in("data"), (std::vector<std::string>{"READONLY.DAT", "SUBDIR.DAT"}));
}

// A temporary that a killed pass left behind is removed by the next pass
// that commits, and nothing else: only a plain file of the target's own
// temporary pattern, old, and not held by a pass still writing it.
TEST_F(ReplacementTest, ALaterPassRemovesOnlyTheStaleTemporariesOfItsOwnName) {
  put("data/PRORAT.DAT", "old table");
  put("elsewhere/TARGET", "keep me");
  const auto an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
  struct Case {
    const char* name;
    enum Kind { file, link, directory } kind;
    bool old;
    bool locked;
    bool removed;
  };
  // A temporary's name is a dot, the target's name, a dot, eight capitals or digits and .tmp. The
  // later cases each break one part of that: small letters, seven or nine characters, no leading
  // dot, something after .tmp, or another target.
  const Case cases[] = {
      {".PRORAT.DAT.ABCDEFGH.tmp", Case::file, true, false, true},
      {".PRORAT.DAT.0123Z789.tmp", Case::file, true, false, true},
      {".PRORAT.DAT.IJKLMNOP.tmp", Case::file, false, false, false},  // a pass may still write it
      {".PRORAT.DAT.QRSTUVWX.tmp", Case::file, true, true, false},    // a pass holds it
      {".PRORAT.DAT.LINKLINK.tmp", Case::link, true, false, false},
      {".PRORAT.DAT.DIRECTOR.tmp", Case::directory, true, false, false},
      {".PRORAT.DAT.abcdefgh.tmp", Case::file, true, false, false},
      {".PRORAT.DAT.ABCDEFG.tmp", Case::file, true, false, false},
      {".PRORAT.DAT.ABCDEFGHI.tmp", Case::file, true, false, false},
      {"PRORAT.DAT.ABCDEFGH.tmp", Case::file, true, false, false},
      {".PRORAT.DAT.ABCDEFGH.tmp.bak", Case::file, true, false, false},
      {".BAL0.DAT.ABCDEFGH.tmp", Case::file, true, false, false},
  };
  std::vector<int> locks;
  for (const Case& c : cases) {
    const std::string rel = std::string("data/") + c.name;
    if (c.kind == Case::file) put(rel, "part of a table");
    if (c.kind == Case::link) fs::create_symlink(at("elsewhere/TARGET"), at(rel));
    if (c.kind == Case::directory) fs::create_directories(at(rel));
    // The time is set after the bytes are written, since writing would make the file new again.
    // Links are left out because last_write_time follows them and would change the target.
    if (c.old && c.kind != Case::link) fs::last_write_time(at(rel), an_hour_ago);
    if (c.locked) {
      int fd = ::open(at(rel).c_str(), O_RDWR);
      ASSERT_EQ(host::lock_open_file(fd, true), 0);
      // The descriptor is kept open until the checks are done, because closing it would release
      // the lock and make the file look abandoned.
      locks.push_back(fd);
    }
  }
  int h = -1;
  ASSERT_EQ(testing::replacement_into(files, root + "/data/PRORAT.DAT", h), dos::ok);
  EXPECT_EQ(write_text(h, "new table"), dos::ok);
  EXPECT_EQ(files.commit_replacement(h), dos::ok);
  EXPECT_EQ(get("data/PRORAT.DAT"), "new table");
  for (const Case& c : cases) {
    // symlink_status looks at the entry itself, so for the link it is the link that has to remain
    // and not merely its target.
    EXPECT_EQ(fs::exists(fs::symlink_status(at(std::string("data/") + c.name))), !c.removed) << c.name;
  }
  EXPECT_EQ(get("elsewhere/TARGET"), "keep me");
  for (int fd : locks) ::close(fd);
}

}  // namespace
}  // namespace corvelle
