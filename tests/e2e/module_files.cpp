/*
 * Turns built programs into next-module files by running the real mkchn, and moves file contents
 * as raw bytes. packed_module looks in a static table and, on a miss, has packed_program pack the
 * tool into a scratch directory and read the result back before that directory goes.
 */
#include "module_files.hpp"

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "corvelle_launch.hpp"
#include "piped_run.hpp"
#include "temp_dir.hpp"

namespace corvelle::e2e {

std::string packed_program(const std::filesystem::path& program) {
  TempDir scratch;
  const std::filesystem::path out = scratch.path() / "PRESS.CHN";
  Launch mkchn{build_tool("mkchn"), {program.string(), out.string()}, {}, {}, {}};
  PipedResult r = run_piped(mkchn, 30000);
  if (!r.status.exited_with(0)) throw std::runtime_error("mkchn " + program.string() + " failed: " + r.err);
  return read_bytes(out);
}

const std::string& packed_module(std::string_view tool) {
  // std::less<> lets find take the string_view without building a string. Map nodes do not move,
  // so references handed out earlier stay good as tools are added.
  static std::map<std::string, std::string, std::less<>> made;
  if (auto it = made.find(tool); it != made.end()) return it->second;
  return made.emplace(std::string(tool), packed_program(build_tool(tool))).first->second;
}

std::string read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_bytes(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace corvelle::e2e
