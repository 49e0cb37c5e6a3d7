#pragma once
// Starting the built program the way the end-to-end tests need it.
#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "child_process.hpp"
#include "temp_dir.hpp"

namespace corvelle::e2e {

std::string corvelle_program();  // <build dir>/corvelle
// A tool built next to it: "mkchn", "chn-probe", "press-demo".
std::string build_tool(std::string_view name);

// The program in `dir`, fresh: no hand-off state, a local terminal, no size hints.
Launch corvelle_in(const TempDir& dir);
// `launch` started from /bin/sh running `script`, in which "$0" is its
// program and "$@" its arguments; the rest of `launch` stays as it was.
Launch through_shell(Launch launch, const std::string& script);

// The data files a data path must hold, in the order they are opened.
const std::array<std::string_view, 51>& required_data_files();
void create_required_files(const TempDir& dir);  // empty, in the directory itself
// In `dir`, which must exist; each file holds its own name, so a change of size shows.
void create_required_files(const std::filesystem::path& dir, bool lower_case = false);

}  // namespace corvelle::e2e
