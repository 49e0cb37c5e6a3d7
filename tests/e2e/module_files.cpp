#include "module_files.hpp"

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "corvelle_launch.hpp"
#include "piped_run.hpp"
#include "temp_dir.hpp"

namespace corvelle::e2e {

const std::string& packed_module(std::string_view tool) {
    static std::map<std::string, std::string, std::less<>> made;
    if (auto it = made.find(tool); it != made.end()) return it->second;
    TempDir scratch;
    const std::filesystem::path out = scratch.path() / "PRESS.CHN";
    Launch mkchn{build_tool("mkchn"), {build_tool(tool), out.string()}, {}, {}, {}};
    PipedResult r = run_piped(mkchn, 30000);
    if (!r.status.exited_with(0))
        throw std::runtime_error("mkchn " + std::string(tool) + " failed: " + r.err);
    return made.emplace(std::string(tool), read_bytes(out)).first->second;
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
