#pragma once
// The run-time error numbers: one table for the whole runtime.
#include <cstdint>

namespace corvelle::err {

constexpr std::int16_t out_of_memory = 2;        // string space, or a module too large
constexpr std::int16_t bad_file_mode = 7;
constexpr std::int16_t file_already_open = 9;
constexpr std::int16_t too_many_files = 10;
constexpr std::int16_t disk_full = 12;           // a write stored fewer bytes
constexpr std::int16_t file_not_found = 16;
constexpr std::int16_t module_unreadable = 17;
constexpr std::int16_t illegal_argument = 20;    // out-of-range argument, module name too long
constexpr std::int16_t file_refused = 21;        // the host refused an open, write or delete
constexpr std::int16_t file_not_open = 22;
constexpr std::int16_t out_of_data = 24;
constexpr std::int16_t layout_mismatch = 26;
constexpr std::int16_t overflow = 34;

}  // namespace corvelle::err
