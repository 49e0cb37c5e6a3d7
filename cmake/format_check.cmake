# Every C and C++ file follows .clang-format (scripts/check_format.sh).
if(CORVELLE_TESTS)
  add_test(NAME Format.EveryFileFollowsTheStyle COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/check_format.sh)
  set_tests_properties(Format.EveryFileFollowsTheStyle PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endif()
