// The host-call table and its fault shim: faults come on the call they
// name, the retries and the write-all loop live in the table's functions,
// and the real file layer meets them where the host would give them.
#include "host/host_faults.hpp"

#include <gtest/gtest.h>

#include "dos_calls.hpp"

#include <cerrno>
#include <filesystem>
#include <string>

#include "dos/dos_codes.hpp"
#include "dos/files.hpp"
#include "platform/posix_files.hpp"
#include "temp_tree.hpp"

namespace corvelle {
namespace {

using host::Call;
using host::FaultShim;

int open_read(const std::string& path) { return host::open(path.c_str(), O_RDONLY); }

TEST(HostCalls, TheNthCallOfAKindFailsWithItsErrnoAndTheTableComesBack) {
  TempTree tree;
  tree.put("a", "abc");
  {
    // The inner block ends the shim's life before the table is compared with the real one below.
    FaultShim shim;
    shim.fail(Call::open, EACCES, 2);
    int first = open_read(tree.at("a"));
    EXPECT_GE(first, 0);
    EXPECT_EQ(open_read(tree.at("a")), -1);
    EXPECT_EQ(errno, EACCES);
    int third = open_read(tree.at("a"));
    EXPECT_GE(third, 0);
    // The failed call is counted too: three calls, of which one met the fault, and nothing left
    // waiting.
    EXPECT_EQ(shim.calls(Call::open), 3);
    EXPECT_EQ(shim.fired(), 1);
    EXPECT_EQ(shim.pending(), 0u);
    host::close(first);
    host::close(third);
  }
  EXPECT_EQ(host::table().open, host::real_table().open);
  EXPECT_EQ(host::table().write, host::real_table().write);
}

TEST(HostCalls, FaultsCanKeepFailingAndAimAtOnePath) {
  TempTree tree;
  tree.put("keep", "k");
  tree.put("PRORAT.DAT", "p");
  FaultShim shim;
  // The fault starts at the first matching call, keeps failing, and matches a part of the path, so
  // the temporary directory in front of the name does not matter.
  shim.add(host::Fault{Call::open, 1, EIO, std::nullopt, true, "PRORAT"});
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(open_read(tree.at("PRORAT.DAT")), -1);
    EXPECT_EQ(errno, EIO);
  }
  int fd = open_read(tree.at("keep"));
  EXPECT_GE(fd, 0);
  // A descriptor opened through the shim carries its path to later calls.
  shim.fail(Call::read, EIO, 1, "keep");
  char c;
  // The fault is used up by the first read, so the second one returns the single byte of the file.
  EXPECT_EQ(host::read(fd, &c, 1), -1);
  EXPECT_EQ(host::read(fd, &c, 1), 1);
  host::close(fd);
}

TEST(HostCalls, AnInterruptedCallIsMadeAgainExceptClose) {
  TempTree tree;
  tree.put("a", "abc");
  FaultShim shim;
  // One interruption each for open and read: the caller sees just the success, while the count of
  // 2 shows the second attempt made inside the table's function.
  shim.fail(Call::open, EINTR);
  shim.fail(Call::read, EINTR);
  int fd = open_read(tree.at("a"));
  ASSERT_GE(fd, 0);
  char buf[3];
  EXPECT_EQ(host::read(fd, buf, 3), 3);
  EXPECT_EQ(shim.calls(Call::open), 2);
  EXPECT_EQ(shim.calls(Call::read), 2);
  // Linux has released the descriptor when close reports EINTR.
  shim.fail(Call::close, EINTR);
  // Closing again could hit a descriptor number that had been given out anew in the meantime, so
  // the interruption is reported as success after a single call.
  EXPECT_EQ(host::close(fd), 0);
  EXPECT_EQ(shim.calls(Call::close), 1);
  host::close(fd);  // the real close of the descriptor the fault kept open
}

TEST(HostCalls, DescriptorsAreCloseOnExec) {
  TempTree tree;
  tree.put("a");
  int fd = open_read(tree.at("a"));
  EXPECT_TRUE(host::get_descriptor_flags(fd) & FD_CLOEXEC);
  int fds[2];
  ASSERT_EQ(host::open_pipe(fds), 0);
  for (int p : fds) {
    EXPECT_TRUE(host::get_descriptor_flags(p) & FD_CLOEXEC);
    EXPECT_TRUE(host::get_status_flags(p) & O_NONBLOCK);
    host::close(p);
  }
  int image = host::memory_file("image", false);
  // With true the descriptor stays open across an exec, which is how a state can reach the program
  // that is started next. The image, made with false, is closed there.
  int state = host::memory_file("state", true);
  EXPECT_TRUE(host::get_descriptor_flags(image) & FD_CLOEXEC);
  EXPECT_FALSE(host::get_descriptor_flags(state) & FD_CLOEXEC);
  for (int d : {fd, image, state}) host::close(d);
}

TEST(HostCalls, ShortTransfersAreCarriedOnUntilEveryByteHasMoved) {
  TempTree tree;
  int fd = host::open(tree.at("out").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  FaultShim shim;
  shim.short_transfer(Call::write, 3);
  shim.short_transfer(Call::write, 1, 2);
  host::Transfer w = host::write_all(fd, "0123456789", 10);
  EXPECT_EQ(w.bytes, 10u);
  EXPECT_EQ(w.error, 0);
  EXPECT_EQ(shim.calls(Call::write), 3);  // 3, then 1, then the other 6
  EXPECT_EQ(tree.get("out"), "0123456789");

  shim.short_transfer(Call::read, 4);
  // The buffer is larger than the file. After the short read of 4 bytes the loop goes on to the
  // end of the file, and 10 of 16 bytes is the result.
  char buf[16];
  host::seek(fd, 0, SEEK_SET);
  host::Transfer r = host::read_full(fd, buf, sizeof buf);
  EXPECT_EQ(r.bytes, 10u);
  EXPECT_EQ(std::string(buf, r.bytes), "0123456789");

  // A write that fails part-way reports how far it got.
  shim.short_transfer(Call::write, 2);
  // The 2 counts from when the fault is added: three writes have already gone through this shim,
  // yet it is the second write of the next transfer that fails.
  shim.fail(Call::write, ENOSPC, 2);
  w = host::write_all(fd, "abcdef", 6);
  EXPECT_EQ(w.bytes, 2u);
  EXPECT_EQ(w.error, ENOSPC);
  host::close(fd);
}

// The real file layer meets the host's failures where they happen.
struct DosFilesFaults : ::testing::Test {
  TempTree tree;
  PosixFiles files;
  FaultShim shim;
  std::string dos(const std::string& rel) const { return tree.at(rel); }
};

TEST_F(DosFilesFaults, HostErrorsBecomeTheDosCodesOfTheirCall) {
  tree.put("F.DAT", "old");
  struct Case {
    Call call;
    int error;
    DosCode expected;
  } cases[] = {
      {Call::open, EACCES, dos::access_denied},  {Call::open, EMFILE, dos::too_many_open_files},
      {Call::open, ENOENT, dos::file_not_found}, {Call::open, EIO, dos::general_failure},
      {Call::fstat, EIO, dos::general_failure},  {Call::ofd_lock, EAGAIN, dos::sharing_violation},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(host::call_name(c.call) + std::string(" ") + std::to_string(c.error));
    shim.fail(c.call, c.error);
    int h = -1;
    // In DOS terms 0x12 is read and write access (2) with all sharing denied (0x10), so this open
    // has to take a lock and the ofd_lock case is reached.
    EXPECT_EQ(testing::open_into(files, dos("F.DAT"), 0x12, h), c.expected);
    // A refused open hands out no handle, so the variable keeps its starting value.
    EXPECT_EQ(h, -1);
  }
  // An open with its close straight after tests the lock instead of taking it.
  for (Case c : cases) {
    // The loop takes each case by value so that the lock call can be swapped here without changing
    // the table.
    if (c.call == Call::ofd_lock) c.call = Call::ofd_test;
    SCOPED_TRACE(host::call_name(c.call) + std::string(" ") + std::to_string(c.error) + ", closed at once");
    shim.fail(c.call, c.error);
    EXPECT_EQ(files.open_and_close(dos("F.DAT"), 0x12).opened, c.expected);
  }
  // A fault still waiting would mean that some case did not make the call it names, and its result
  // would then have had another cause.
  EXPECT_EQ(shim.pending(), 0u);
}

TEST_F(DosFilesFaults, AFullDiskIsAShortWriteAndAnIoErrorAWriteFault) {
  int h = -1;
  ASSERT_EQ(testing::create_into(files, dos("OUT.DAT"), h), dos::ok);
  const std::uint8_t bytes[] = {'1', ',', '2', '\r', '\n'};
  std::size_t written = 99;
  // Of the 5 bytes, 2 are written and the next call finds the disk full. The code is still ok and
  // the count of 2 tells the caller, whereas EIO below gives an error code and a count of 0.
  shim.short_transfer(Call::write, 2);
  shim.fail(Call::write, ENOSPC, 2);
  EXPECT_EQ(testing::write_into(files, h, bytes, sizeof bytes, written), dos::ok);
  EXPECT_EQ(written, 2u);
  shim.fail(Call::write, EIO);
  EXPECT_EQ(testing::write_into(files, h, bytes, sizeof bytes, written), dos::write_fault);
  EXPECT_EQ(written, 0u);
  shim.fail(Call::read, EIO);
  std::size_t got = 99;
  std::uint8_t buf[4];
  EXPECT_EQ(testing::read_into(files, h, buf, sizeof buf, got), dos::read_fault);
  EXPECT_EQ(files.close(h), dos::ok);
  EXPECT_EQ(tree.get("OUT.DAT"), "1,");
}

TEST_F(DosFilesFaults, AFailedCloseStillReleasesTheHandle) {
  int h = -1;
  ASSERT_EQ(testing::create_into(files, dos("OUT.DAT"), h), dos::ok);
  // The handle is given up even though the host reports an error, so a second close finds an
  // invalid handle and not one to try again.
  shim.fail(Call::close, EIO);
  EXPECT_EQ(files.close(h), dos::general_failure);
  EXPECT_EQ(files.close(h), dos::invalid_handle);
}

TEST_F(DosFilesFaults, RefusedCreatesRemovesAndSearchesChangeNothing) {
  tree.put("KEEP.DAT", "k");
  int h = -1;
  // The fault is aimed at the new name so that an open of another path, such as a directory,
  // cannot use it up.
  shim.fail(Call::open, EMFILE, 1, "NEW.DAT");
  EXPECT_EQ(testing::create_into(files, dos("NEW.DAT"), h), dos::too_many_open_files);
  EXPECT_FALSE(tree.exists("NEW.DAT"));
  // An existing file is emptied only once it has proved writable.
  shim.fail(Call::fstat, EIO);
  EXPECT_EQ(testing::create_into(files, dos("KEEP.DAT"), h), dos::general_failure);
  shim.fail(Call::ftruncate, EIO);
  EXPECT_EQ(testing::create_into(files, dos("KEEP.DAT"), h), dos::general_failure);
  EXPECT_EQ(tree.get("KEEP.DAT"), "k");
  // The three failed creates must have given back whatever they had opened before they failed.
  EXPECT_EQ(files.open_handles(), 0u);

  shim.fail(Call::unlink, EACCES);
  EXPECT_EQ(files.remove(dos("KEEP.DAT")), dos::access_denied);
  shim.fail(Call::unlink, EROFS);
  EXPECT_EQ(files.remove(dos("KEEP.DAT")), dos::access_denied);
  EXPECT_TRUE(tree.exists("KEEP.DAT"));

  std::uint8_t area[kTransferAreaSize] = {};
  // A search writes its found entry into this area, so it is set before the first find_first.
  files.set_transfer_area(area);
  std::string pattern = tree.root + "/*.*";
  shim.fail(Call::open, EACCES, 1, tree.root.c_str());
  EXPECT_EQ(files.find_first(pattern.c_str(), 0), dos::access_denied);
  // Here the directory has been opened and fails one step later, when it is turned into a listing.
  // The count of open searches must still be 0.
  shim.fail(Call::fdopendir, ENOMEM);
  EXPECT_EQ(files.find_first(pattern.c_str(), 0), dos::not_enough_memory);
  EXPECT_EQ(files.open_searches(), 0u);
  EXPECT_EQ(files.find_first(pattern.c_str(), 0), dos::ok);
}

TEST_F(DosFilesFaults, ALockTheFileSystemCannotTakeIsNoRefusal) {
  tree.put("F.DAT", "x");
  // These two say that locking is not available, not that someone else holds the file, so the open
  // goes ahead. EAGAIN, in the table of cases above, is the one that becomes a sharing violation.
  for (int error : {ENOLCK, EOPNOTSUPP}) {
    shim.fail(Call::ofd_lock, error);
    int h = -1;
    EXPECT_EQ(testing::open_into(files, dos("F.DAT"), 0x12, h), dos::ok) << error;
    EXPECT_EQ(files.close(h), dos::ok);
  }
  // A kernel without open-file-description locks: the whole-file lock.
  shim.fail(Call::ofd_lock, EINVAL);
  int h = -1, h2 = -1;
  ASSERT_EQ(testing::open_into(files, dos("F.DAT"), 0x12, h), dos::ok);
  EXPECT_EQ(shim.calls(Call::flock), 1);
  // The second open falls back to the whole-file lock as well and collides with the one that h
  // holds. The check of an open closed at once falls back the same way.
  shim.fail(Call::ofd_lock, EINVAL);
  EXPECT_EQ(testing::open_into(files, dos("F.DAT"), 0x12, h2), dos::sharing_violation);
  shim.fail(Call::ofd_test, EINVAL);
  EXPECT_EQ(files.open_and_close(dos("F.DAT"), 0x12).opened, dos::sharing_violation) << "closed at once";
  // The first handle must be closed before the loop, or its lock could still refuse the opens that
  // are expected to succeed.
  EXPECT_EQ(files.close(h), dos::ok);
  for (int error : {ENOLCK, EOPNOTSUPP}) {
    shim.fail(Call::ofd_test, error);
    EXPECT_EQ(files.open_and_close(dos("F.DAT"), 0x12).opened, dos::ok) << error << ", closed at once";
  }
}

TEST_F(DosFilesFaults, NamesThatCannotBeResolvedAndPointersThatCannotMove) {
  tree.put("Dir/F.DAT", "abc");
  int h = -1;
  {
    // A component the host will not show (to a look-up or an open): access
    // denied, not "missing".
    FaultShim denied;
    // Both faults keep failing, so however often the name is looked up or opened, the layer cannot
    // get past the component. The inner block removes them before the next steps.
    denied.add(host::Fault{Call::lstat, 1, EACCES, std::nullopt, true, "Dir"});
    denied.add(host::Fault{Call::open, 1, EACCES, std::nullopt, true, "Dir"});
    EXPECT_EQ(testing::open_into(files, dos("Dir/F.DAT"), 0x12, h), dos::access_denied);
  }
  // A case-blind match needs the directory's listing; an unreadable one is
  // refused like a component the host will not show, never taken for a
  // name that is not there.
  // (The first open is of the name as written, not there.)
  shim.fail(Call::open, EACCES, 2, tree.root.c_str());
  EXPECT_EQ(testing::open_into(files, dos("DIR/F.DAT"), 0x12, h), dos::access_denied);
  shim.fail(Call::readdir, EIO);
  EXPECT_EQ(testing::open_into(files, dos("DIR/F.DAT"), 0x12, h), dos::general_failure)
      << "a listing cut short by an error";
  // The listing that broke off must not be kept as the directory's contents, or F.DAT would seem
  // to be missing from now on.
  EXPECT_EQ(testing::open_into(files, dos("DIR/F.DAT"), 0x12, h), dos::ok) << "read afresh next time";
  // A failed move leaves the handle usable: the next seek on it succeeds and gives 3, the length
  // of "abc".
  shim.fail(Call::lseek, EIO);
  EXPECT_EQ(files.seek_end(h).code, dos::general_failure);
  Position end = files.seek_end(h);
  EXPECT_EQ(end.code, dos::ok);
  EXPECT_EQ(end.offset, 3u);
  EXPECT_EQ(files.close(h), dos::ok);
  EXPECT_EQ(files.open_handles(), 0u);
}

TEST_F(DosFilesFaults, AFoundEntryWhoseStatusFailsKeepsItsNameAndType) {
  tree.put("D/A.DAT", "12345");
  std::uint8_t area[kTransferAreaSize] = {};
  files.set_transfer_area(area);
  // The name is already known from the directory entry when the status call fails, so the search
  // still reports the file and leaves the size at 0.
  shim.fail(Call::fstatat, EIO);
  std::string pattern = tree.at("D") + "/*.*";
  ASSERT_EQ(files.find_first(pattern.c_str(), 0), dos::ok);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(area + kFoundNameOffset)), "A.DAT");
  // In the DOS search record byte 21 holds the attributes, where 0x20 is the archive bit, and the
  // size starts at byte 26 with its low byte first.
  EXPECT_EQ(area[21], 0x20);               // a plain file, by its entry's type
  EXPECT_EQ(area[26] | area[27] << 8, 0);  // no size without a status
  EXPECT_EQ(files.find_next(), dos::no_more_files);
  EXPECT_EQ(files.open_searches(), 0u);
}

TEST_F(DosFilesFaults, AReplacementThatCannotBeFlushedOrRenamedLeavesTheOldFile) {
  struct Case {
    Call call;
    int error;
    DosCode code;
  } cases[] = {
      {Call::fsync, EIO, dos::write_fault},        {Call::fsync, ENOSPC, dos::disk_full},
      {Call::close, EIO, dos::general_failure},    {Call::rename, EACCES, dos::access_denied},
      {Call::rename, EXDEV, dos::general_failure},
  };
  tree.put("PRORAT.DAT", "old");
  for (const Case& c : cases) {
    SCOPED_TRACE(host::call_name(c.call) + std::string(" ") + std::to_string(c.error));
    Opened r = files.create_replacement(dos("PRORAT.DAT"));
    ASSERT_EQ(r.code, dos::ok);
    const std::uint8_t bytes[] = {'n', 'e', 'w'};
    ASSERT_EQ(files.write(r.handle, bytes, sizeof bytes).bytes, 3u);
    // Aiming at ".tmp" makes the fault meet the temporary file's own flush, close or rename and
    // not a call on some other path.
    shim.fail(c.call, c.error, 1, ".tmp");
    EXPECT_EQ(files.commit_replacement(r.handle), c.code);
    // The old contents survive each failure because the new bytes go to a separate file, which
    // takes the name only in the rename.
    EXPECT_EQ(tree.get("PRORAT.DAT"), "old");
    EXPECT_EQ(files.open_handles(), 0u);
    int left = 0;
    for (const auto& e : std::filesystem::directory_iterator(tree.root))
      left += e.path().filename().string().ends_with(".tmp");
    EXPECT_EQ(left, 0) << "the temporary file is removed";
  }
  // After all those failures the same name can still be replaced, so none of them left anything
  // behind that blocks a later commit.
  Opened r = files.create_replacement(dos("PRORAT.DAT"));
  const std::uint8_t bytes[] = {'n', 'e', 'w'};
  files.write(r.handle, bytes, sizeof bytes);
  EXPECT_EQ(files.commit_replacement(r.handle), dos::ok);
  EXPECT_EQ(tree.get("PRORAT.DAT"), "new");
}

}  // namespace
}  // namespace corvelle
