/*
 * Stands between the host functions and the system and makes chosen calls fail or move fewer
 * bytes. The first shim alive saves the table and puts an Entry function over each call; later
 * shims just join g_shims. Such a function asks each shim through due, which counts the call and
 * picks a fault, then goes on to the saved table unless the fault stops it. Opens and closes are
 * reported back to the shims, so that later calls on a descriptor can be matched by path. The list
 * and the saved table have no lock, so shims must not come or go while another thread makes host
 * calls.
 */
#include "host/host_faults.hpp"

#include <new>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <tuple>
#include <type_traits>

namespace corvelle::host {

namespace {

// The shims alive, oldest first: the table holds the entries below once,
// however many there are, and each call is shown to every one.
std::vector<FaultShim*> g_shims;
// Calls go on to this copy and not to real_table(), so entries a test swapped by hand before the
// first shim stay in effect.
Table g_before{};  // the table as the oldest shim found it
// Descriptors from 1024 up have no path here, so a fault with on_path does not match calls on
// them.
constexpr std::size_t kTrackedDescriptors = 1024;

template <class R>
R failure() {
  if constexpr (std::is_pointer_v<R>)
    return nullptr;
  else
    return static_cast<R>(-1);
}

// Calls that give their descriptor up even when they fail (Linux: close
// with EINTR or EIO, closedir).
constexpr bool releases(Call c) { return c == Call::close || c == Call::closedir; }

// Entry::call relies on these having their byte count as third argument.
constexpr bool moves_bytes(Call c) { return c == Call::read || c == Call::pread || c == Call::write; }

// The type of the first argument cannot decide this: raise, sigaction and exit also begin with an
// int, and signal 2 must not be taken for descriptor 2.
constexpr bool on_descriptor(Call c) {
  switch (c) {
    case Call::read:
    case Call::pread:
    case Call::write:
    case Call::close:
    case Call::lseek:
    case Call::ftruncate:
    case Call::fsync:
    case Call::fstat:
    case Call::fcntl:
    case Call::ofd_lock:
    case Call::ofd_test:
    case Call::flock:
    case Call::fdopendir:
    case Call::tcgetattr:
    case Call::tcsetattr:
    case Call::ioctl_winsize:
    case Call::isatty:
    case Call::fexecve:
      return true;
    default:
      return false;
  }
}

// The path a call works on: its own argument, or the file behind its
// descriptor.
template <Call kind, class First, class... Rest>
const char* subject(const FaultShim& shim, First first, Rest... rest) {
  if constexpr (std::is_same_v<First, const char*>) {
    // This also covers getenv, setenv, unsetenv and memfd_create, so on_path can pick a variable
    // by name. For rename it is the old path.
    return first;
  } else if constexpr (kind == Call::fstatat) {
    // The path as the caller gave it, without the directory that dir_fd stands for.
    return std::get<0>(std::tuple<Rest...>(rest...));
  } else if constexpr (on_descriptor(kind) && std::is_same_v<First, int>) {
    return shim.path_of(first);
  } else {
    return nullptr;
  }
}

template <Call kind, auto member, class Sig>
struct Entry;

// Takes the entry's pointer type apart into result and arguments. Each kind gets its own static
// function, which can hold no state, so it finds the shims through g_shims.
template <Call kind, auto member, class R, class... A>
struct Entry<kind, member, R (*)(A...)> {
  static R call(A... args) {
    const Fault* f = nullptr;
    // No early exit: every shim must count the call and move its countdowns. The oldest shim's
    // fault wins, and one that fires in a younger shim for the same call is used up too.
    for (FaultShim* shim : g_shims) {
      const Fault* g = nullptr;
      if constexpr (sizeof...(A) > 0)
        g = shim->due(kind, subject<kind>(*shim, args...));
      else
        g = shim->due(kind, nullptr);
      if (!f) f = g;
    }
    std::tuple<A...> a(args...);
    if (f && moves_bytes(kind) && f->at_most) {
      // A write of 100 bytes with at_most 10 goes on as a write of 10. The repeated test is for
      // the compiler: entries with fewer arguments have no std::get<2>.
      if constexpr (moves_bytes(kind)) std::get<2>(a) = std::min(std::get<2>(a), *f->at_most);
    } else if (f) {
      if constexpr (releases(kind)) {
        // The host releases the descriptor (or stream) whatever it reports.
        std::apply(g_before.*member, a);
        // Forget the path, or the next file given this number would match faults meant for the old
        // one.
        for (FaultShim* shim : g_shims)
          if constexpr (kind == Call::close) shim->closed(std::get<0>(a));
      }
      // A void call, here exit, has no way to report failure, so it goes ahead even when a fault
      // fires.
      if constexpr (!std::is_void_v<R>) {
        // Set last, because the real close above may change errno.
        errno = f->error;
        return failure<R>();
      }
    }
    if constexpr (std::is_void_v<R>) {
      std::apply(g_before.*member, a);
    } else {
      R r = std::apply(g_before.*member, a);
      for (FaultShim* shim : g_shims) {
        if constexpr (kind == Call::open) {
          if (r >= 0) shim->opened(r, std::get<0>(a));
        } else if constexpr (kind == Call::close) {
          shim->closed(std::get<0>(a));
        }
      }
      return r;
    }
  }
};

template <Call kind, auto member>
void install(Table& t) {
  // decltype yields a reference here, and Entry matches only the bare pointer type.
  t.*member = &Entry<kind, member, std::remove_reference_t<decltype(t.*member)>>::call;
}

}  // namespace

FaultShim::FaultShim() : paths_(kTrackedDescriptors) {
  g_shims.push_back(this);
  // Installing twice would save the shim's own functions in g_before, and each call would then
  // call itself without end.
  if (g_shims.size() > 1) return;
  g_before = table();
  Table& t = table();
  install<Call::open, &Table::open>(t);
  install<Call::read, &Table::read>(t);
  install<Call::pread, &Table::pread>(t);
  install<Call::write, &Table::write>(t);
  install<Call::close, &Table::close>(t);
  install<Call::lseek, &Table::lseek>(t);
  install<Call::ftruncate, &Table::ftruncate>(t);
  install<Call::fsync, &Table::fsync>(t);
  install<Call::rename, &Table::rename>(t);
  install<Call::unlink, &Table::unlink>(t);
  install<Call::fstat, &Table::fstat>(t);
  install<Call::fstatat, &Table::fstatat>(t);
  install<Call::stat, &Table::stat>(t);
  install<Call::lstat, &Table::lstat>(t);
  install<Call::fdopendir, &Table::fdopendir>(t);
  install<Call::readdir, &Table::readdir>(t);
  install<Call::closedir, &Table::closedir>(t);
  install<Call::fcntl, &Table::fcntl>(t);
  install<Call::ofd_lock, &Table::ofd_lock>(t);
  install<Call::ofd_test, &Table::ofd_test>(t);
  install<Call::flock, &Table::flock>(t);
  install<Call::poll, &Table::poll>(t);
  install<Call::isatty, &Table::isatty>(t);
  install<Call::tcgetattr, &Table::tcgetattr>(t);
  install<Call::tcsetattr, &Table::tcsetattr>(t);
  install<Call::ioctl_winsize, &Table::ioctl_winsize>(t);
  install<Call::pipe, &Table::pipe>(t);
  install<Call::memfd_create, &Table::memfd_create>(t);
  install<Call::fexecve, &Table::fexecve>(t);
  install<Call::sigaction, &Table::sigaction>(t);
  install<Call::sigprocmask, &Table::sigprocmask>(t);
  install<Call::raise, &Table::raise>(t);
  install<Call::exit, &Table::exit>(t);
  install<Call::getenv, &Table::getenv>(t);
  install<Call::setenv, &Table::setenv>(t);
  install<Call::unsetenv, &Table::unsetenv>(t);
  install<Call::clock_gettime, &Table::clock_gettime>(t);
  install<Call::getpid, &Table::getpid>(t);
}

FaultShim::~FaultShim() {
  // Shims may go in any order. The last one restores the whole table, including entries swapped by
  // hand in the meantime.
  std::erase(g_shims, this);
  if (g_shims.empty()) table() = g_before;
}

void FaultShim::add(Fault fault) {
  // An nth of 0 or less counts as 1, the next call.
  int countdown = std::max(fault.nth, 1);
  faults_.push_back(Armed{std::move(fault), countdown});
}

void FaultShim::fail(Call call, int error, int nth, std::string on_path) {
  add(Fault{call, nth, error, std::nullopt, false, std::move(on_path)});
}

void FaultShim::short_transfer(Call call, std::size_t bytes, int nth, std::string on_path) {
  add(Fault{call, nth, 0, bytes, false, std::move(on_path)});
}

// A fault with every set is never done, so it stays pending however often it fires.
std::size_t FaultShim::pending() const {
  return static_cast<std::size_t>(
      std::count_if(faults_.begin(), faults_.end(), [](const Armed& a) { return !a.done; }));
}

// The result points into faults_ and holds until the next add, which may move the elements.
const Fault* FaultShim::due(Call call, const char* path) {
  ++counts_[static_cast<std::size_t>(call)];
  if (watch) watch(call, path);
  const Fault* firing = nullptr;
  for (Armed& a : faults_) {
    if (a.done || a.fault.call != call) continue;
    // Checked before the countdown, so nth counts calls on matching paths alone. A call without a
    // known path does not match.
    if (!a.fault.on_path.empty() && (!path || !std::strstr(path, a.fault.on_path.c_str()))) continue;
    // With nth 3 the first two matches take the countdown to 2 and 1, and the third fires. It then
    // stays at 1, so an every fault fires on each later match.
    if (a.countdown > 1) {
      --a.countdown;
      continue;
    }
    if (firing) continue;  // one fault per call; the next call takes the other
    firing = &a.fault;
    ++fired_;
    if (!a.fault.every) a.done = true;
  }
  return firing;
}

const char* FaultShim::path_of(int fd) const {
  // No path is nullptr rather than "", the form that watch and due expect.
  if (fd < 0 || static_cast<std::size_t>(fd) >= paths_.size() || paths_[fd].empty()) return nullptr;
  return paths_[fd].c_str();
}

void FaultShim::opened(int fd, const char* path) {
  if (fd < 0 || static_cast<std::size_t>(fd) >= paths_.size()) return;
  // The call has been made: a test that makes memory run out must not see
  // the shim's own bookkeeping fail it.
  try {
    paths_[fd] = path ? path : "";
  } catch (const std::bad_alloc&) {
    // A path kept from an earlier file would mislead; none is better.
    paths_[fd].clear();
  }
}

void FaultShim::closed(int fd) {
  if (fd >= 0 && static_cast<std::size_t>(fd) < paths_.size()) paths_[fd].clear();
}

}  // namespace corvelle::host
