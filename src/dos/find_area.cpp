#include "dos/find_area.hpp"

#include <algorithm>
#include <cstring>

#include "dos/files.hpp"

namespace corvelle {

namespace {

constexpr std::size_t kStateSize = 21;

void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

// The local broken-down time, held within the years DOS can store.
std::tm dos_tm(std::time_t t) {
  std::tm tm{};
  if (!localtime_r(&t, &tm) || tm.tm_year < 80) {
    tm = std::tm{};
    tm.tm_year = 80;
    tm.tm_mday = 1;
  } else if (tm.tm_year > 207) {
    tm = std::tm{};
    tm.tm_year = 207;
    tm.tm_mon = 11;
    tm.tm_mday = 31;
    tm.tm_hour = 23;
    tm.tm_min = 59;
    tm.tm_sec = 58;
  }
  return tm;
}

std::uint16_t packed_time(const std::tm& tm) {
  return static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (std::min(tm.tm_sec, 59) / 2));
}

std::uint16_t packed_date(const std::tm& tm) {
  return static_cast<std::uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

}  // namespace

std::uint16_t dos_time(std::time_t t) { return packed_time(dos_tm(t)); }

std::uint16_t dos_date(std::time_t t) { return packed_date(dos_tm(t)); }

void put_found_entry(std::uint8_t* area, const FoundEntry& e) {
  area[21] = e.attribute;
  // One conversion to local time per entry, none for a names-only search.
  std::uint16_t time = 0, date = 0;
  if (e.dated) {
    std::tm tm = dos_tm(e.modified);
    time = packed_time(tm);
    date = packed_date(tm);
  }
  put16(area + 22, time);
  put16(area + 24, date);
  auto size = static_cast<std::uint32_t>(std::min<std::uint64_t>(e.size, 0xFFFFFFFFu));
  for (int i = 0; i < 4; ++i) area[26 + i] = static_cast<std::uint8_t>(size >> (8 * i));
  // Copied whole, 12 bytes and the NUL, as it was made.
  std::uint8_t* name = area + kFoundNameOffset;
  static_assert(kTransferAreaSize - kFoundNameOffset == sizeof e.name83.chars + 1);
  std::memcpy(name, e.name83.chars.data(), sizeof e.name83.chars);
  name[sizeof e.name83.chars] = 0;
}

// The id is kept in the host's own byte order: it never leaves the process.
void put_search_id(std::uint8_t* area, std::uint64_t id) {
  std::memset(area, 0, kStateSize);
  std::memcpy(area, &id, sizeof id);
}

std::uint64_t search_id(const std::uint8_t* area) {
  std::uint64_t id;
  std::memcpy(&id, area, sizeof id);
  return id;
}

}  // namespace corvelle
