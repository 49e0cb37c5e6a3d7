#include "platform/posix_files.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>
#include <vector>

#include "dos/dos_codes.hpp"
#include "platform/errno_map.hpp"
#include "dos/find_area.hpp"
#include "host/host_calls.hpp"

namespace corvelle {

namespace {

int close_fd(int fd) { return host::close(fd) == 0 ? 0 : errno; }

std::string join(const std::string& prefix, const std::string& component) {
  if (prefix.empty()) return component;
  if (prefix.back() == '/') return prefix + component;
  return prefix + "/" + component;
}

bool entry_exists(const std::string& path) {
  struct stat st;
  return host::lstat(path.c_str(), &st) == 0;
}

// A DOS name as a host path. code 0: `path` exists; 2: all but the last
// component exist and `path` is the name as written; otherwise a DOS code.
struct Resolved {
  DosCode code = dos::ok;
  std::string path;
};

// The name as written, every component as it is.
std::string as_written(const HostName& name, const std::string& current) {
  std::string path = name.absolute ? "/" : current;
  for (const auto& c : name.components) path = join(path, c);
  return path;
}

Resolved resolve(const HostName& name, HostCall call, CaseBlindLookup& names, const std::string& current) {
  std::string path = name.absolute ? "/" : current;
  if (name.components.empty()) return {dos::ok, name.absolute ? "/" : current.empty() ? "." : current};
  std::string written = as_written(name, current);
  if (entry_exists(written)) return {dos::ok, written};

  for (std::size_t i = 0; i < name.components.size(); ++i) {
    std::string candidate = join(path, name.components[i]);
    struct stat st;
    if (host::lstat(candidate.c_str(), &st) == 0) {
      path = std::move(candidate);
      continue;
    }
    int e = errno;
    if (e != ENOENT) return {dos_code_for_errno(e, call), candidate};
    CaseBlindLookup::Found match = names.match(path, name.components[i]);
    // A directory that cannot be read is a refusal, not a name that is not
    // there.
    if (match.error != 0) return {dos_code_for_errno(match.error, HostCall::find_directory), candidate};
    if (match.name) {
      path = join(path, *match.name);
      continue;
    }
    bool last = i + 1 == name.components.size();
    if (!last) return {dos::path_not_found, candidate};
    return {dos::file_not_found, candidate};
  }
  return {dos::ok, path};
}

// DOS opened only plain files, and a file without any write permission bit
// is read-only for everyone, root included.
DosCode check_plain_file(int fd, bool for_writing) {
  struct stat st;
  if (host::fstat(fd, &st) != 0) return dos_code_for_errno(errno, HostCall::open);
  if (!S_ISREG(st.st_mode)) return dos::access_denied;
  if (for_writing && (st.st_mode & 0222) == 0) return dos::access_denied;
  return dos::ok;
}

// A file system without locks behaves as DOS did without its sharing
// support: the sharing code is not enforced.
DosCode lock_refusal(int e) {
  if (e == ENOLCK || e == EOPNOTSUPP || e == ENOTSUP) return dos::ok;
  return dos_code_for_errno(e, HostCall::lock);
}

// "Nobody else may read or write": a lock on the open file description, so
// a second open, in this process or another, is refused. A descriptor
// without write access can only hold a shared lock, which still keeps out
// every exclusive holder.
DosCode take_sharing_lock(int fd, bool writable) {
  int e = host::lock_open_file(fd, writable);
  return e == 0 ? dos::ok : lock_refusal(e);
}

// The same answer for a descriptor closed straight after.
DosCode test_sharing_lock(int fd, bool writable) {
  int e = host::test_open_file_lock(fd, writable);
  return e == 0 ? dos::ok : lock_refusal(e);
}

bool starts_with_dot(std::string_view n) { return !n.empty() && n.front() == '.'; }

// Where a path's last component lives, and the component.
struct PathParts {
  std::string directory;  // "" for the current one
  std::string base;
};

PathParts split_path(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

constexpr std::size_t kTemporaryBase = 200;  // of the target's name, in a temporary's
constexpr std::size_t kTemporarySuffix = 8;
constexpr std::string_view kTemporaryDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// A temporary name beside the target: hidden (the directory search passes
// it by), and short enough for any file system whatever the target's name.
std::string temporary_name(const PathParts& target, unsigned attempt) {
  static std::uint64_t counter = 0;
  auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::uint64_t mix = (now ^ (static_cast<std::uint64_t>(host::process_id()) << 32)) +
                      ++counter * 0x9E3779B97F4A7C15ULL + attempt;
  std::string suffix;
  for (std::size_t i = 0; i < kTemporarySuffix; ++i, mix /= kTemporaryDigits.size())
    suffix += kTemporaryDigits[mix % kTemporaryDigits.size()];
  return target.directory + "." + target.base.substr(0, kTemporaryBase) + "." + suffix + ".tmp";
}

// Makes the directory's entries durable. A file system that cannot flush a
// directory is no failure: the rename already left the old file or the new
// one, complete, in place, and a crash could only bring back the old one.
void flush_directory(const std::string& directory) {
  int fd = host::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  host::sync(fd);
  close_fd(fd);
}

// Close-on-exec is the host layer's; a FIFO or a terminal never blocks an open.
constexpr int kOpenFlags = O_NOCTTY | O_NONBLOCK;

// Whether a name is one that temporary_name gives for the target: the
// hidden ".NAME.XXXXXXXX.tmp" and nothing else.
bool is_temporary_of(std::string_view entry, const PathParts& target) {
  const std::string_view base = std::string_view(target.base).substr(0, kTemporaryBase);
  constexpr std::string_view kTail = ".tmp";
  if (entry.size() != 1 + base.size() + 1 + kTemporarySuffix + kTail.size()) return false;
  if (entry[0] != '.' || entry.substr(1, base.size()) != base || entry[1 + base.size()] != '.') return false;
  if (!entry.ends_with(kTail)) return false;
  std::string_view suffix = entry.substr(2 + base.size(), kTemporarySuffix);
  return std::all_of(suffix.begin(), suffix.end(),
                     [](char c) { return kTemporaryDigits.find(c) != std::string_view::npos; });
}

// A temporary left by a pass whose process was killed before its rename is
// removed by a later pass: a plain file (never a link) of the target's own
// temporary pattern, unchanged for this long before the new table was
// written, that no live pass holds locked. Anything else stays, and nothing
// here can fail the pass: it runs after the rename and asks for no memory.
constexpr std::int64_t kStaleAfterSeconds = 600;

void remove_stale_temporaries(const PathParts& target, const struct stat& written) {
  int dir_fd = host::open(target.directory.empty() ? "." : target.directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir_fd < 0) return;
  DIR* dir = host::open_directory_stream(dir_fd);
  if (!dir) {
    close_fd(dir_fd);
    return;
  }
  std::array<char, 4096> path;
  while (dirent* e = host::read_directory(dir)) {
    const std::string_view name = e->d_name;
    if (!is_temporary_of(name, target) || target.directory.size() + name.size() >= path.size()) continue;
    std::memcpy(path.data(), target.directory.data(), target.directory.size());
    std::memcpy(path.data() + target.directory.size(), name.data(), name.size());
    path[target.directory.size() + name.size()] = '\0';
    int fd = host::open(path.data(), O_RDONLY | O_NOFOLLOW | kOpenFlags);
    if (fd < 0) continue;
    struct stat st;
    bool old = host::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
               st.st_mtime + kStaleAfterSeconds <= written.st_mtime;
    // A pass holds its temporary locked while it writes it; where the file
    // system has no locks, the age alone decides.
    int lock = old ? host::lock_open_file(fd, false) : EAGAIN;
    if (old && (lock == 0 || lock == ENOLCK)) host::unlink(path.data());
    close_fd(fd);
  }
  host::close_directory(dir);
}

}  // namespace

PosixFiles::~PosixFiles() {
  while (!searches_.empty()) end_search(searches_.begin()->first);
  while (!handles_.empty()) close(*handles_.begin());
}

void PosixFiles::keep_handle(int fd) {
  try {
    handles_.insert(fd);
  } catch (const std::bad_alloc&) {
    close_fd(fd);  // never a descriptor that nothing knows of
    throw;
  }
}

Opened PosixFiles::create(std::string_view name) {
  if (name_too_long(name)) return {dos::path_not_found};
  Resolved r = resolve(host_name(name), HostCall::create, names_, current_);
  if (r.code != dos::ok && r.code != dos::file_not_found) return {r.code};

  int fd = -1;
  if (r.code == dos::file_not_found) {
    fd = host::open(r.path.c_str(), O_RDWR | O_CREAT | O_EXCL | kOpenFlags, 0666);
    if (fd < 0 && errno != EEXIST) return {dos_code_for_errno(errno, HostCall::create)};
  }
  if (fd < 0) {
    // An existing file is emptied only once it has proved writable.
    fd = host::open(r.path.c_str(), O_RDWR | kOpenFlags);
    if (fd < 0 && errno == ENOENT)  // a link to a file not yet there
      fd = host::open(r.path.c_str(), O_RDWR | O_CREAT | kOpenFlags, 0666);
    if (fd < 0) return {dos_code_for_errno(errno, HostCall::create)};
    DosCode code = check_plain_file(fd, true);
    if (code == dos::ok) {
      if (host::truncate(fd, 0) < 0) code = dos_code_for_errno(errno, HostCall::create);
    }
    if (code != dos::ok) {
      close_fd(fd);
      return {code};
    }
  }
  keep_handle(fd);
  return {dos::ok, fd};
}

Opened PosixFiles::open(std::string_view name, std::uint8_t access) {
  Opened opened = open_descriptor(name, access, SharingLock::take);
  if (opened.code == dos::ok) keep_handle(opened.handle);
  return opened;
}

OpenedAndClosed PosixFiles::open_and_close(std::string_view name, std::uint8_t access) {
  Opened opened = open_descriptor(name, access, SharingLock::test);
  if (opened.code != dos::ok) return {opened.code, dos::ok};
  int e = close_fd(opened.handle);
  return {dos::ok, e == 0 ? dos::ok : dos_code_for_errno(e, HostCall::close)};
}

Opened PosixFiles::open_descriptor(std::string_view name, std::uint8_t access, SharingLock lock) {
  int mode = access & 7;
  int sharing = (access >> 4) & 7;
  if (mode > 2 || sharing > 4) return {dos::general_failure};
  if (name_too_long(name)) return {dos::path_not_found};
  const HostName host = host_name(name);
  const int flags = (mode == 0 ? O_RDONLY : mode == 1 ? O_WRONLY : O_RDWR) | kOpenFlags;
  // The exact name first: an open that succeeds found it, so the look-up
  // that would only have said it is there is not made, and one refused for
  // any reason but a missing name has its answer (the look-up would have
  // met the same refusal, or found the name and opened it). A name not
  // there as written takes the look-up's way: its code, the open's own
  // where the entry is there (a link to nothing), or the case-blind match.
  const std::string written = as_written(host, current_);
  int fd = host.components.empty() ? -1 : host::open(written.c_str(), flags);
  if (fd < 0) {
    const int open_error = host.components.empty() ? ENOENT : errno;
    if (open_error != ENOENT) return {dos_code_for_errno(open_error, HostCall::open)};
    Resolved r = resolve(host, HostCall::open, names_, current_);
    if (r.code != dos::ok) return {r.code};
    if (r.path == written && !host.components.empty())
      return {dos_code_for_errno(open_error, HostCall::open)};
    fd = host::open(r.path.c_str(), flags);
    if (fd < 0) return {dos_code_for_errno(errno, HostCall::open)};
  }
  DosCode code = check_plain_file(fd, mode != 0);
  if (code == dos::ok && sharing == 1)
    code = lock == SharingLock::take ? take_sharing_lock(fd, mode != 0) : test_sharing_lock(fd, mode != 0);
  if (code != dos::ok) {
    close_fd(fd);
    return {code};
  }
  return {dos::ok, fd};
}

DosCode PosixFiles::close(int handle) {
  if (handles_.erase(handle) == 0) return dos::invalid_handle;
  int e = close_fd(handle);
  // A replacement closed without its commit is abandoned.
  if (auto it = replacements_.find(handle); it != replacements_.end()) {
    host::unlink(it->second.temporary.c_str());
    replacements_.erase(it);
  }
  return e == 0 ? dos::ok : dos_code_for_errno(e, HostCall::close);
}

Moved PosixFiles::write(int handle, const std::uint8_t* data, std::size_t n) {
  if (!handles_.count(handle)) return {dos::invalid_handle};
  host::Transfer t = host::write_all(handle, data, n);
  if (t.error == 0) return {dos::ok, t.bytes};
  DosCode code = dos_code_for_errno(t.error, HostCall::write);
  return {code == dos::disk_full ? dos::ok : code, t.bytes};  // a full disk: a short write
}

Moved PosixFiles::read(int handle, std::uint8_t* data, std::size_t n) {
  if (!handles_.count(handle)) return {dos::invalid_handle};
  host::Transfer t = host::read_full(handle, data, n);
  return {t.error == 0 ? dos::ok : dos_code_for_errno(t.error, HostCall::read), t.bytes};
}

namespace {

Position seek_handle(int handle, off_t offset, int whence) {
  off_t at = host::seek(handle, offset, whence);
  if (at < 0) return {dos_code_for_errno(errno, HostCall::seek)};
  return {dos::ok, static_cast<std::uint64_t>(at)};
}

}  // namespace

Position PosixFiles::seek_end(int handle) {
  if (!handles_.count(handle)) return {dos::invalid_handle};
  return seek_handle(handle, 0, SEEK_END);
}

Position PosixFiles::seek_to(int handle, std::uint64_t offset) {
  if (!handles_.count(handle)) return {dos::invalid_handle};
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return {dos::access_denied};
  return seek_handle(handle, static_cast<off_t>(offset), SEEK_SET);
}

Position PosixFiles::tell(int handle) {
  if (!handles_.count(handle)) return {dos::invalid_handle};
  return seek_handle(handle, 0, SEEK_CUR);
}

Position PosixFiles::length(int handle) {
  if (!handles_.count(handle)) return {dos::invalid_handle};
  struct stat st {};
  if (host::fstat(handle, &st) != 0) return {dos_code_for_errno(errno, HostCall::seek)};
  return {dos::ok, static_cast<std::uint64_t>(st.st_size)};
}

DosCode PosixFiles::remove(std::string_view name) {
  if (name_too_long(name)) return dos::path_not_found;
  Resolved r = resolve(host_name(name), HostCall::remove, names_, current_);
  if (r.code != dos::ok) return r.code;
  struct stat st;
  if (host::lstat(r.path.c_str(), &st) != 0) return dos_code_for_errno(errno, HostCall::remove);
  // DOS deletes neither directories nor read-only files.
  if (S_ISDIR(st.st_mode)) return dos::access_denied;
  if (S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) return dos::access_denied;
  return host::unlink(r.path.c_str()) == 0 ? dos::ok : dos_code_for_errno(errno, HostCall::remove);
}

Opened PosixFiles::create_replacement(std::string_view name) {
  if (name_too_long(name)) return {dos::path_not_found};
  // Resolved once: the same file is checked, written beside and replaced.
  Resolved r = resolve(host_name(name), HostCall::create, names_, current_);
  if (r.code != dos::ok && r.code != dos::file_not_found) return {r.code};
  if (r.code == dos::ok) {
    // What creating over it refused before stays refused: a directory, and
    // a read-only file (also behind a link; the link itself is replaced,
    // never followed to empty what it points to).
    struct stat st;
    if (host::stat(r.path.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return {dos::access_denied};
      if (S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) return {dos::access_denied};
    }
  }
  PathParts target = split_path(r.path);
  for (unsigned attempt = 0; attempt < 64; ++attempt) {
    std::string temporary = temporary_name(target, attempt);
    int fd = host::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | kOpenFlags, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return {dos_code_for_errno(errno, HostCall::create)};
    // Held while it is written, so that another pass never takes it for a
    // killed one's; without locks the pass goes ahead all the same.
    host::lock_open_file(fd, true);
    try {
      replacements_[fd] = Replacement{temporary, r.path};
      handles_.insert(fd);
    } catch (const std::bad_alloc&) {
      // Out of memory half-way: neither the descriptor nor the file stays.
      replacements_.erase(fd);
      close_fd(fd);
      host::unlink(temporary.c_str());
      throw;
    }
    return {dos::ok, fd};
  }
  return {dos::access_denied};
}

DosCode PosixFiles::commit_replacement(int handle) {
  auto it = replacements_.find(handle);
  if (it == replacements_.end() || handles_.count(handle) == 0) return dos::invalid_handle;
  // What takes memory comes first: from here on nothing throws.
  const PathParts parts = split_path(it->second.target);
  Replacement rep = std::move(it->second);
  replacements_.erase(it);
  handles_.erase(handle);
  DosCode code = dos::ok;
  // The data on the disk before the name points at it.
  if (host::sync(handle) != 0) code = dos_code_for_errno(errno, HostCall::write);
  int e = close_fd(handle);
  if (code == dos::ok && e != 0) code = dos_code_for_errno(e, HostCall::close);
  if (code == dos::ok) {
    // A rename that finds no room for the entry is refused as a create
    // would be, not a short write: the data is all on the disk.
    if (host::rename(rep.temporary.c_str(), rep.target.c_str()) != 0) {
      code = dos_code_for_errno(errno, HostCall::create);
      if (code == dos::disk_full) code = dos::access_denied;
    }
  }
  if (code != dos::ok) {
    host::unlink(rep.temporary.c_str());
    return code;
  }
  flush_directory(parts.directory);
  struct stat written;
  if (host::stat(rep.target.c_str(), &written) == 0) remove_stale_temporaries(parts, written);
  return dos::ok;
}

DosCode PosixFiles::find_first(const char* pattern, std::uint8_t attributes) {
  return start_search(pattern, attributes, false);
}

DosCode PosixFiles::find_names_first(const char* pattern, std::uint8_t attributes) {
  return start_search(pattern, attributes, true);
}

DosCode PosixFiles::start_search(const char* pattern, std::uint8_t attributes, bool names_only) {
  if (!area_) return dos::general_failure;
  // A new search in this area abandons the one it carried.
  auto old = searches_.find(search_id(area_));
  if (old != searches_.end() && old->second.area == area_) end_search(old->first);
  put_search_id(area_, 0);

  PatternParts parts = split_pattern(pattern ? std::string_view(pattern) : std::string_view{});
  if (name_too_long(parts.directory)) return dos::path_not_found;
  if (parts.name.size() > kMaxDosName) return dos_code_for_errno(ENAMETOOLONG, HostCall::find_name);
  Resolved r = resolve(host_name(parts.directory), HostCall::find_directory, names_, current_);
  if (r.code == dos::file_not_found) return dos::path_not_found;
  if (r.code != dos::ok) return r.code;

  // What takes memory comes before the directory is opened, or is undone
  // with it: a stream nothing holds is never left open.
  FindPattern compiled = compile_pattern(parts.name);
  int fd = host::open(r.path.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return dos_code_for_errno(errno, HostCall::find_directory);
  DIR* dir = host::open_directory_stream(fd);
  if (!dir) {
    int e = errno;
    close_fd(fd);
    return dos_code_for_errno(e, HostCall::find_directory);
  }
  if (searches_.size() >= kMaxSearches) end_search(searches_.begin()->first);
  std::uint64_t id = next_id_++;
  Searches::iterator at;
  try {
    bool matches_all =
        std::all_of(compiled.chars.begin(), compiled.chars.end(), [](std::uint8_t c) { return c == '?'; });
    at = searches_
             .insert_or_assign(id,
                               Search{dir, area_, std::move(compiled), attributes, names_only, matches_all})
             .first;
  } catch (const std::bad_alloc&) {
    host::close_directory(dir);
    throw;
  }
  put_search_id(area_, id);
  return deliver_next(at);
}

PosixFiles::Searches::iterator PosixFiles::current_search() {
  if (!area_) return searches_.end();
  auto it = searches_.find(search_id(area_));
  if (it == searches_.end() || it->second.area != area_) return searches_.end();
  return it;
}

DosCode PosixFiles::find_next() {
  auto it = current_search();
  if (it == searches_.end()) return dos::no_more_files;
  return deliver_next(it);
}

namespace {

// What the search's attributes let through, by the name and the entry's
// type alone.
bool passes_by_type(const dirent* e, std::uint8_t attributes) {
  std::string_view n = e->d_name;
  if (n == "." || n == "..") return false;
  if (starts_with_dot(n) && !(attributes & kAttrHidden)) return false;
  if (e->d_type == DT_DIR && !(attributes & kAttrDirectory)) return false;
  // A pipe, a socket, a device: never a file.
  return e->d_type == DT_REG || e->d_type == DT_DIR || e->d_type == DT_UNKNOWN || e->d_type == DT_LNK;
}

// The entry as the search delivers it, but its name; false when it is not
// delivered. The entry's type answers "directory?" and "plain file?" on
// every common file system; a status call only where it cannot (a link, an
// unknown type) or where the caller wants the details.
bool found_entry(const dirent* e, int dfd, std::uint8_t attributes, bool names_only, FoundEntry& found) {
  bool typed = e->d_type == DT_REG || e->d_type == DT_DIR;
  struct stat st;
  bool known = !(names_only && typed) && host::fstatat(dfd, e->d_name, &st, 0) == 0;  // follows links
  bool is_dir = known ? S_ISDIR(st.st_mode) : e->d_type == DT_DIR;
  bool is_file = known ? S_ISREG(st.st_mode) : e->d_type == DT_REG;
  if (is_dir ? !(attributes & kAttrDirectory) : !is_file) return false;
  found.attribute = is_dir ? kAttrDirectory : kAttrArchive;
  if (known && is_file && (st.st_mode & 0222) == 0) found.attribute |= kAttrReadOnly;
  found.modified = known ? st.st_mtime : 0;
  found.dated = !names_only;
  found.size = known && is_file ? static_cast<std::uint64_t>(st.st_size) : 0;
  return true;
}

}  // namespace

DosCode PosixFiles::deliver_next(Searches::iterator at) {
  Search& s = at->second;
  int dfd = host::directory_fd(s.dir);
  while (dirent* e = host::read_directory(s.dir)) {
    if (!passes_by_type(e, s.attributes)) continue;
    ShortName name83 = short_name(e->d_name);
    if (!s.matches_all && !pattern_matches(s.pattern, name83.view())) continue;
    FoundEntry found;
    if (!found_entry(e, dfd, s.attributes, s.names_only, found)) continue;
    found.name83 = name83;
    put_found_entry(s.area, found);
    return dos::ok;
  }
  end_search(at->first);
  return dos::no_more_files;
}

FileHost::FoundRest PosixFiles::find_rest() {
  auto at = current_search();
  if (at == searches_.end()) return {dos::no_more_files, false};
  Search& s = at->second;
  // Where a name decides nothing, only the last entry's is made.
  if (!s.matches_all) return FileHost::find_rest();
  int dfd = host::directory_fd(s.dir);
  std::array<char, sizeof(dirent::d_name)> last_name{};
  FoundEntry last;
  bool found = false;
  while (dirent* e = host::read_directory(s.dir)) {
    if (!passes_by_type(e, s.attributes)) continue;
    FoundEntry entry;
    if (!found_entry(e, dfd, s.attributes, s.names_only, entry)) continue;
    last = entry;
    std::memcpy(last_name.data(), e->d_name, std::strlen(e->d_name) + 1);
    found = true;
  }
  if (found) {
    last.name83 = short_name(last_name.data());
    put_found_entry(s.area, last);
  }
  end_search(at->first);
  return {dos::no_more_files, found};
}

void PosixFiles::end_search(std::uint64_t id) {
  auto it = searches_.find(id);
  if (it == searches_.end()) return;
  host::close_directory(it->second.dir);
  searches_.erase(it);
}

}  // namespace corvelle
