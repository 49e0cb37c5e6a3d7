// The one conversion from the host's DOS codes to the runtime's error
// numbers, and the two number spaces kept apart.
#include "console/dos_errors.hpp"

#include <gtest/gtest.h>

#include <type_traits>

namespace corvelle {
namespace {

// 2 is "file not found" to DOS and "out of string space" to the runtime:
// neither can stand for the other, nor for a plain number.
static_assert(!std::is_convertible_v<DosCode, ErrorNumber>);
static_assert(!std::is_convertible_v<ErrorNumber, DosCode>);
static_assert(!std::is_convertible_v<int, DosCode> && !std::is_convertible_v<int, ErrorNumber>);
static_assert(!std::is_convertible_v<DosCode, int> && !std::is_convertible_v<ErrorNumber, int>);

TEST(DosErrors, EachStepTurnsARefusalIntoItsOwnError) {
  struct Case {
    DosStep step;
    DosCode code;
    ErrorNumber error;
  } cases[] = {
      {DosStep::file, dos::ok, err::none},
      {DosStep::file, dos::file_not_found, err::file_refused},
      {DosStep::file, dos::disk_full, err::file_refused},  // a create the disk cannot hold
      {DosStep::file, dos::sharing_violation, err::file_refused},
      {DosStep::file_for_input, dos::file_not_found, err::file_not_found},
      {DosStep::file_for_input, dos::path_not_found, err::file_refused},
      {DosStep::file_for_input, dos::access_denied, err::file_refused},
      {DosStep::file_write, dos::disk_full, err::disk_full},
      {DosStep::file_write, dos::write_fault, err::file_refused},
      {DosStep::file_write, dos::ok, err::none},
      {DosStep::module_open, dos::access_denied, err::file_not_found},
      {DosStep::module_open, dos::path_not_found, err::file_not_found},
      {DosStep::module_read, dos::read_fault, err::module_unreadable},
      {DosStep::module_image, dos::general_failure, err::out_of_memory},
      {DosStep::module_memory, dos::not_enough_memory, err::out_of_memory},
      {DosStep::module_memory, dos::general_failure, err::module_unreadable},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_for(c.step, c.code), c.error) << static_cast<int>(c.step) << " " << dos_number(c.code);
  }
}

}  // namespace
}  // namespace corvelle
