#pragma once
// The DOS find layout of the 43-byte transfer area: the search state in the
// first 21 bytes, each found entry from byte 21 on.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string_view>

#include "dos/dos_names.hpp"

namespace corvelle {

constexpr std::uint8_t kAttrReadOnly = 0x01;
constexpr std::uint8_t kAttrHidden = 0x02;
constexpr std::uint8_t kAttrDirectory = 0x10;
constexpr std::uint8_t kAttrArchive = 0x20;

struct FoundEntry {
  std::uint8_t attribute = kAttrArchive;
  std::time_t modified = 0;
  bool dated = true;       // false: time and date left at zero
  std::uint64_t size = 0;  // above 32 bits it shows as 0xFFFFFFFF
  ShortName name83;
};

// Attribute 21, time 22, date 24, size 26, the name with its NUL at 30;
// the rest of the 13 name bytes are zero.
void put_found_entry(std::uint8_t* area, const FoundEntry& entry);

// Searches a file host keeps alive at once: an area abandoned without a new
// find-first keeps its search only until this many newer ones exist.
constexpr std::size_t kMaxSearches = 16;

// The search state: a host-side search id; 0 means none.
void put_search_id(std::uint8_t* area, std::uint64_t id);
std::uint64_t search_id(const std::uint8_t* area);

// The DOS packed time and date in local time, held within 1980-2107.
std::uint16_t dos_time(std::time_t t);
std::uint16_t dos_date(std::time_t t);

}  // namespace corvelle
