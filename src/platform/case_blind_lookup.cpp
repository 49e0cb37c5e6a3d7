/*
 * Finds the real name of a directory entry that folds to the same key as a given component. match
 * first looks in the listings kept from earlier calls and has scan read the directory again when
 * none will do. A kept listing counts only while the directory's device, inode and modification
 * time are unchanged. listings_ runs from least to most recently used.
 */
#include "platform/case_blind_lookup.hpp"

#include <algorithm>
#include <new>

#include "dos/dos_names.hpp"
#include "host/host_calls.hpp"

namespace corvelle {

namespace {

timespec modified(const struct stat& st) {
#ifdef __APPLE__
  return st.st_mtimespec;
#else
  return st.st_mtim;
#endif
}

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

int CaseBlindLookup::scan(const std::string& directory, Listing& into) {
  int fd = host::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return errno;
  struct stat st;
  // Taken from the open descriptor before any entry is read, so a change during the reading leaves
  // an older time and leads to a new scan.
  DIR* dir = host::fstat(fd, &st) == 0 ? host::open_directory_stream(fd) : nullptr;
  if (!dir) {
    int e = errno;
    // The stream did not take the descriptor over, so it is closed here.
    host::close(fd);
    return e;
  }
  int error = 0;
  try {
    into.directory = directory;
    into.dev = st.st_dev;
    into.ino = st.st_ino;
    into.modified = modified(st);
    into.by_folded.clear();
    while (dirent* e = host::read_directory(dir)) {
      std::string_view n = e->d_name;
      if (n == "." || n == "..") continue;
      auto [it, fresh] = into.by_folded.try_emplace(fold_name(n), n);
      // Of names with one key the smallest by bytes wins, whatever order the system lists them in.
      if (!fresh && n < it->second) it->second = n;
    }
    // A listing cut short by an error must not pass for the directory.
    error = errno;
  } catch (const std::bad_alloc&) {
    host::close_directory(dir);
    throw;
  }
  host::close_directory(dir);
  return error;
}

CaseBlindLookup::Found CaseBlindLookup::match(const std::string& directory, const std::string& component) {
  std::string key = fold_name(component);
  struct stat st;
  // If stat fails, the loop is skipped and scan reports the error.
  bool known = host::stat(directory.empty() ? "." : directory.c_str(), &st) == 0;
  for (std::size_t i = 0; known && i < listings_.size(); ++i) {
    Listing& l = listings_[i];
    if (l.directory != directory || l.dev != st.st_dev || l.ino != st.st_ino ||
        !same_time(l.modified, modified(st)))
      continue;
    // Time stamps are coarse: a name the listing lacks may be newer than
    // it, and a name it holds may be gone. Either way, read it again.
    auto it = l.by_folded.find(key);
    if (it == l.by_folded.end()) break;
    std::string found = it->second;
    struct stat entry;
    std::string path = directory.empty() ? found : directory + (directory.back() == '/' ? "" : "/") + found;
    // lstat, so a link whose target is missing still counts.
    if (host::lstat(path.c_str(), &entry) != 0) break;
    // Moves the listing to the end: A, B, C with i 0 becomes B, C, A.
    std::rotate(listings_.begin() + static_cast<std::ptrdiff_t>(i),
                listings_.begin() + static_cast<std::ptrdiff_t>(i) + 1, listings_.end());
    return {found, 0};
  }

  Listing fresh;
  if (int error = scan(directory, fresh)) return {std::nullopt, error};
  auto it = fresh.by_folded.find(key);
  Found found;
  if (it != fresh.by_folded.end()) found.name = it->second;
  std::erase_if(listings_, [&](const Listing& l) { return l.directory == directory; });
  // The front is the least recently used.
  if (listings_.size() >= kDirectories) listings_.erase(listings_.begin());
  listings_.push_back(std::move(fresh));
  return found;
}

}  // namespace corvelle
