#include "corvelle/files.hpp"

#include "api/api_access.hpp"
#include "console/file_table.hpp"

namespace corvelle::api {

static_assert(kRecordLength == corvelle::kRecordLength);

void open_file(Module& m, std::string_view name, std::string_view mode, std::int16_t number,
               std::int16_t record_length, std::int16_t sharing, Where where) {
  translated([&] { corvelle::open_file(m.rt, name, mode, number, record_length, sharing, where); });
}

void close_file(Module& m, std::int16_t number, Where where) {
  translated([&] { corvelle::close_file(m.rt, number, where); });
}

void delete_file(Module& m, std::string_view name, Where where) {
  translated([&] { corvelle::delete_file(m.rt, name, where); });
}

void select_output(Module& m, std::int16_t number, Where where) {
  translated([&] { corvelle::select_output(m.rt, number, where); });
}

void select_input(Module& m, std::int16_t number, Where where) {
  translated([&] { corvelle::select_input(m.rt, number, where); });
}

int open_file_count(const Module& m) { return corvelle::open_file_count(m.rt); }

}  // namespace corvelle::api
