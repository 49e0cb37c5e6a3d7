/*
 * Serves the file and find calls from a tree of nodes in memory, where a directory maps names to
 * child nodes. DOS names go through one resolver that yields a code, a parent and a node; setup
 * and inspection walk the tree by exact host path instead. A handle and its directory entry share
 * one node, so written bytes show at once under the name, and the node outlives its entry while a
 * handle holds it. A search needs a transfer area set first and finds its state again through an
 * id stored there.
 */
#include "platform/dosfs/memory_files.hpp"

#include <algorithm>
#include <cstring>

#include "platform/dosfs/dos_codes.hpp"
#include "platform/dosfs/find_area.hpp"

namespace corvelle {

namespace {

std::vector<std::string> split_host_path(std::string_view path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // Runs one step past the end so that the last component is closed like the others. Empty
  // components vanish: "a//b/" gives "a" and "b".
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      if (i > start) out.emplace_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

}  // namespace

MemoryFiles::MemoryFiles() : root_(std::make_shared<Node>()) { root_->dir = true; }

MemoryFiles::NodePtr MemoryFiles::make_path(std::string_view path) {
  NodePtr cur = root_;
  for (const auto& c : split_host_path(path)) {
    // The reference is to the map's own slot, so filling it in links the new directory into the
    // tree.
    NodePtr& child = cur->children[c];
    if (!child) {
      child = std::make_shared<Node>();
      child->dir = true;
    }
    cur = child;
  }
  return cur;
}

void MemoryFiles::add_dir(std::string_view path) { make_path(path); }

void MemoryFiles::add_file(std::string_view path, std::string_view bytes, bool read_only) {
  auto parts = split_host_path(path);
  if (parts.empty()) return;
  std::string last = parts.back();
  parts.pop_back();
  std::string dir;
  for (const auto& p : parts) dir += p + "/";
  auto node = std::make_shared<Node>();
  node->bytes = std::string(bytes);
  node->read_only = read_only;
  // An entry already under this name gets a new node; handles opened before keep the old one and
  // its bytes.
  make_path(dir)->children[last] = node;
}

MemoryFiles::NodePtr MemoryFiles::node_at(std::string_view path) const {
  NodePtr cur = root_;
  for (const auto& c : split_host_path(path)) {
    if (!cur->dir) return nullptr;
    auto it = cur->children.find(c);
    if (it == cur->children.end()) return nullptr;
    cur = it->second;
  }
  return cur;
}

void MemoryFiles::lock_elsewhere(std::string_view path) {
  if (NodePtr n = node_at(path)) n->locked_elsewhere = true;
}

void MemoryFiles::fail(Call call, int code, int nth, std::size_t stored) {
  faults_.push_back(Fault{call, code, nth, stored});
}

bool MemoryFiles::exists(std::string_view path) const { return node_at(path) != nullptr; }

std::string MemoryFiles::contents(std::string_view path) const {
  NodePtr n = node_at(path);
  return n && !n->dir ? n->bytes : std::string{};
}

// Every queued fault of this kind counts down, and the first in the queue to reach zero fires
// once. With nth = 2 the first call takes it from 2 to 1 and runs, the second takes it to 0 and
// fails. Two faults due at once fire on successive calls, since the one left over stays at or
// below zero.
const MemoryFiles::Fault* MemoryFiles::due_fault(Call call) {
  for (auto& f : faults_)
    if (f.call == call) --f.countdown;
  auto it = std::find_if(faults_.begin(), faults_.end(),
                         [&](const Fault& f) { return f.call == call && f.countdown <= 0; });
  if (it == faults_.end()) return nullptr;
  // The copy outlives the erase below; the returned pointer holds good until another fault fires.
  fired_ = *it;
  faults_.erase(it);
  return &fired_;
}

// Each component as written, else the first case-blind match in byte order.
MemoryFiles::Lookup MemoryFiles::lookup(const HostName& name) const {
  // The directories entered so far, root first, so that ".." can step back by dropping the last.
  // At the root ".." stays there.
  std::vector<NodePtr> chain{root_};
  const auto& comps = name.components;
  for (std::size_t i = 0; i < comps.size(); ++i) {
    bool last = i + 1 == comps.size();
    NodePtr cur = chain.back();
    if (!cur->dir) return {dos::path_not_found, nullptr, {}, nullptr};
    if (comps[i] == "." || comps[i] == "..") {
      if (comps[i] == ".." && chain.size() > 1) chain.pop_back();
      // A path ending in "." or ".." names a directory but no entry, so it has no parent. Callers
      // that change an entry must test for that.
      if (last) return {dos::ok, nullptr, {}, chain.back()};
      continue;
    }
    auto it = cur->children.find(comps[i]);
    if (it == cur->children.end())
      it = std::find_if(cur->children.begin(), cur->children.end(),
                        [&](const auto& kv) { return same_name_case_blind(kv.first, comps[i]); });
    if (it == cur->children.end()) {
      // Only here does a failure carry a parent: the directory exists and the caller may create
      // the missing name in it.
      if (last) return {dos::file_not_found, cur, comps[i], nullptr};
      return {dos::path_not_found, nullptr, {}, nullptr};
    }
    if (last) return {dos::ok, cur, it->first, it->second};
    chain.push_back(it->second);
  }
  // Reached only when there are no components, as for "" or "\": the answer is the root, without a
  // parent.
  return {dos::ok, nullptr, {}, chain.back()};
}

int MemoryFiles::add_handle(Handle h, int& handle) {
  handle = next_handle_++;
  // The lock counts are raised before the move below empties h.node; close lowers them by the same
  // flags.
  if (h.exclusive) ++h.node->exclusive_locks;
  if (h.shared) ++h.node->shared_locks;
  handles_[handle] = std::move(h);
  return dos::ok;
}

int MemoryFiles::create(std::string_view name, int& handle) {
  handle = -1;
  if (const Fault* f = due_fault(Call::create)) return f->code;
  if (name_too_long(name)) return dos::path_not_found;
  Lookup l = lookup(host_name(name));
  if (l.code == dos::file_not_found) {
    auto node = std::make_shared<Node>();
    l.parent->children[l.name] = node;
    return add_handle(Handle{node}, handle);
  }
  if (l.code != dos::ok) return l.code;
  if (l.node->dir || l.node->read_only) return dos::access_denied;
  // The node is kept and only its bytes go, so other handles on the file see it cut as well.
  l.node->bytes.clear();
  return add_handle(Handle{l.node}, handle);
}

int MemoryFiles::open(std::string_view name, std::uint8_t access, int& handle) {
  handle = -1;
  last_access_ = access;
  if (const Fault* f = due_fault(Call::open)) return f->code;
  int mode = access & 7;
  // Access 0x12 splits into sharing 1 and mode 2, an exclusive lock for reading and writing; 0x10
  // is sharing 1 with mode 0, a shared lock.
  int sharing = (access >> 4) & 7;
  if (mode > 2 || sharing > 4) return dos::general_failure;
  if (name_too_long(name)) return dos::path_not_found;
  Lookup l = lookup(host_name(name));
  if (l.code != dos::ok) return l.code;
  Node& n = *l.node;
  bool writing = mode != 0;
  if (n.dir || (writing && n.read_only)) return dos::access_denied;
  Handle h{l.node, 0, mode != 1, writing};
  if (sharing == 1) {
    // Readers share the lock with one another but not with a writer, and a writer needs it alone.
    // Opens with another sharing code neither take nor test it.
    bool conflict = n.locked_elsewhere || n.exclusive_locks > 0 || (writing && n.shared_locks > 0);
    if (conflict) return dos::sharing_violation;
    (writing ? h.exclusive : h.shared) = true;
  }
  return add_handle(std::move(h), handle);
}

int MemoryFiles::close(int handle) {
  auto it = handles_.find(handle);
  if (it == handles_.end()) return dos::invalid_handle;
  Handle& h = it->second;
  if (h.exclusive) --h.node->exclusive_locks;
  if (h.shared) --h.node->shared_locks;
  handles_.erase(it);
  // A replacement closed without its commit is abandoned.
  if (auto r = replacements_.find(handle); r != replacements_.end()) {
    r->second.parent->children.erase(r->second.temporary);
    replacements_.erase(r);
  }
  // Tested last, so that an injected failure finds the handle, its locks and any temporary file
  // already released.
  if (const Fault* f = due_fault(Call::close)) return f->code;
  return dos::ok;
}

int MemoryFiles::write(int handle, const std::uint8_t* data, std::size_t n, std::size_t& written) {
  written = 0;
  write_sizes_.push_back(n);
  auto it = handles_.find(handle);
  if (it == handles_.end()) return dos::invalid_handle;
  Handle& h = it->second;
  if (!h.writable) return dos::access_denied;
  std::size_t keep = n;
  if (const Fault* f = due_fault(Call::write)) {
    // A full disk is a short write, not an error: with n = 100 and stored = 30, 30 bytes are kept
    // and the call answers 0 with written = 30. Other codes store nothing.
    if (f->code != dos::disk_full) return f->code;
    keep = std::min(n, f->stored);
  }
  std::string& bytes = h.node->bytes;
  // Grows the file only when the write passes its end; overwriting in the middle keeps the tail.
  if (bytes.size() < h.pos + keep) bytes.resize(h.pos + keep);
  if (keep > 0) std::memcpy(bytes.data() + h.pos, data, keep);
  h.pos += keep;
  written = keep;
  return dos::ok;
}

int MemoryFiles::read(int handle, std::uint8_t* data, std::size_t n, std::size_t& got) {
  got = 0;
  auto it = handles_.find(handle);
  if (it == handles_.end()) return dos::invalid_handle;
  Handle& h = it->second;
  if (!h.readable) return dos::access_denied;
  const std::string& bytes = h.node->bytes;
  // The position can lie beyond the end if another handle cut the file. The test keeps the
  // unsigned subtraction from wrapping, and got stays 0.
  if (h.pos < bytes.size()) got = std::min(n, bytes.size() - h.pos);
  if (got > 0) std::memcpy(data, bytes.data() + h.pos, got);
  h.pos += got;
  return dos::ok;
}

int MemoryFiles::seek_end(int handle, std::uint64_t& position) {
  position = 0;
  auto it = handles_.find(handle);
  if (it == handles_.end()) return dos::invalid_handle;
  it->second.pos = it->second.node->bytes.size();
  position = it->second.pos;
  return dos::ok;
}

int MemoryFiles::remove(std::string_view name) {
  if (const Fault* f = due_fault(Call::remove)) return f->code;
  if (name_too_long(name)) return dos::path_not_found;
  Lookup l = lookup(host_name(name));
  if (l.code != dos::ok) return l.code;
  if (!l.parent || l.node->dir || l.node->read_only) return dos::access_denied;
  // Erases by the spelling found in the tree, which may differ in case from the name asked for.
  l.parent->children.erase(l.name);
  return dos::ok;
}

int MemoryFiles::create_replacement(std::string_view name, int& handle) {
  handle = -1;
  if (const Fault* f = due_fault(Call::create)) return f->code;
  if (name_too_long(name)) return dos::path_not_found;
  Lookup l = lookup(host_name(name));
  // A missing last component is fine here, as the target need not exist yet; l.node is then null.
  if (l.code != dos::ok && l.code != dos::file_not_found) return l.code;
  if (!l.parent) return dos::access_denied;
  if (l.node && (l.node->dir || l.node->read_only)) return dos::access_denied;
  auto node = std::make_shared<Node>();
  // If "SAVE.DAT" finds "Save.dat", the first temporary is ".Save.dat.1.tmp" and the commit goes
  // to "Save.dat". The leading dot hides it from searches that don't ask for hidden entries.
  std::string temporary = "." + l.name + "." + std::to_string(next_temporary_++) + ".tmp";
  l.parent->children[temporary] = node;
  add_handle(Handle{node}, handle);
  replacements_[handle] = Replacement{l.parent, temporary, l.name};
  return dos::ok;
}

int MemoryFiles::commit_replacement(int handle) {
  auto it = replacements_.find(handle);
  if (it == replacements_.end()) return dos::invalid_handle;
  // Copied because the record is erased next. Record and handle both go before the fault test, so
  // the handle is closed whatever the outcome. No lock counts need lowering: a replacement's
  // handle takes none.
  Replacement rep = it->second;
  replacements_.erase(it);
  handles_.erase(handle);
  auto& children = rep.parent->children;
  if (const Fault* f = due_fault(Call::commit)) {
    children.erase(rep.temporary);
    return f->code;
  }
  children[rep.target] = children[rep.temporary];
  children.erase(rep.temporary);
  return dos::ok;
}

int MemoryFiles::find_first(const char* pattern, std::uint8_t attributes) {
  if (!area_) return dos::general_failure;
  auto old = searches_.find(search_id(area_));
  // The id comes from the caller's storage and may be left over from elsewhere, so the search is
  // dropped only if it was started on this same area.
  if (old != searches_.end() && old->second.area == area_) searches_.erase(old);
  // Ids start at 1, so 0 matches no search: if this call fails below, a following find_next
  // answers no_more_files.
  put_search_id(area_, 0);
  if (const Fault* f = due_fault(Call::find)) return f->code;

  PatternParts parts = split_pattern(pattern ? std::string_view(pattern) : std::string_view{});
  if (name_too_long(parts.directory)) return dos::path_not_found;
  if (parts.name.size() > kMaxDosName) return dos::no_more_files;
  Lookup l = lookup(host_name(parts.directory));
  if (l.code != dos::ok || !l.node->dir) return dos::path_not_found;

  // Ids only grow and the map is ordered by them, so the first entry is the search started longest
  // ago. Its next find_next answers no_more_files.
  if (searches_.size() >= kMaxSearches) searches_.erase(searches_.begin());
  std::uint64_t id = next_id_++;
  searches_[id] = Search{l.node, area_, compile_pattern(parts.name), attributes, false, {}};
  put_search_id(area_, id);
  return deliver_next(id);
}

int MemoryFiles::find_next() {
  if (!area_) return dos::no_more_files;
  auto it = searches_.find(search_id(area_));
  if (it == searches_.end() || it->second.area != area_) return dos::no_more_files;
  // A fault leaves the search in place, so the call after it goes on from the same name.
  if (const Fault* f = due_fault(Call::find)) return f->code;
  return deliver_next(it->first);
}

int MemoryFiles::deliver_next(std::uint64_t id) {
  Search& s = searches_.at(id);
  const auto& children = s.dir->children;
  // Resumes after a remembered name rather than from an iterator, so the caller may delete or add
  // files between calls, even the one just found.
  auto it = s.started ? children.upper_bound(s.after) : children.begin();
  s.started = true;
  for (; it != children.end(); ++it) {
    // Noted before the filters, so that names passed over are not looked at again.
    s.after = it->first;
    const Node& n = *it->second;
    if (it->first.front() == '.' && !(s.attributes & kAttrHidden)) continue;
    if (n.dir && !(s.attributes & kAttrDirectory)) continue;
    // The pattern is held against the 8.3 form: "Long file name.txt" becomes "LONGFI~1.TXT" and
    // matches "*.TXT". Different host names can give the same short name, and each is delivered.
    std::string name83 = short_name(it->first);
    if (!pattern_matches(s.pattern, name83)) continue;
    FoundEntry found;
    found.attribute = n.dir ? kAttrDirectory : kAttrArchive;
    if (!n.dir && n.read_only) found.attribute |= kAttrReadOnly;
    found.modified = n.modified;
    found.size = n.dir ? 0 : n.bytes.size();
    found.name83 = name83;
    put_found_entry(s.area, found);
    return dos::ok;
  }
  // An exhausted search is forgotten; the id left in the area matches nothing, so further calls
  // keep answering no_more_files.
  searches_.erase(id);
  return dos::no_more_files;
}

}  // namespace corvelle
