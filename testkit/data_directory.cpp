// The data directory a module's tests work in.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "corvelle/testing.hpp"
#include "datapath/required_files.hpp"

namespace corvelle::testkit {

namespace fs = std::filesystem;

namespace {

bool same_but_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// The name as written, else the first in byte order that differs only in case.
fs::path find(const std::string& directory, std::string_view name) {
  fs::path exact = fs::path(directory) / std::string(name);
  if (fs::exists(exact)) return exact;
  std::string best;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(directory, ec)) {
    std::string found = entry.path().filename().string();
    if (same_but_case(found, name) && (best.empty() || found < best)) best = found;
  }
  return best.empty() ? exact : fs::path(directory) / best;
}

}  // namespace

const std::vector<std::string>& required_data_files() {
  static const std::vector<std::string> names(corvelle::required_file_table().begin(),
                                              corvelle::required_file_table().end());
  return names;
}

void make_data_directory(const std::string& directory) {
  std::error_code ec;
  fs::create_directories(directory, ec);
  if (ec) throw std::runtime_error("corvelle test kit: cannot make " + directory + ": " + ec.message());
  for (const std::string& name : required_data_files()) {
    if (fs::exists(find(directory, name))) continue;
    std::ofstream out(fs::path(directory) / name, std::ios::binary);
    if (!out) throw std::runtime_error("corvelle test kit: cannot create " + name + " in " + directory);
  }
}

std::string read_data_file(const std::string& directory, std::string_view name) {
  std::ifstream in(find(directory, name), std::ios::binary);
  if (!in) throw std::runtime_error("corvelle test kit: no " + std::string(name) + " in " + directory);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool data_file_exists(const std::string& directory, std::string_view name) {
  return fs::is_regular_file(find(directory, name));
}

void write_data_file(const std::string& directory, std::string_view name, std::string_view bytes) {
  std::ofstream out(find(directory, name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out)
    throw std::runtime_error("corvelle test kit: cannot write " + std::string(name) + " in " + directory);
}

}  // namespace corvelle::testkit
