# The end-to-end harness (every file of tests/e2e but the tests) as a library
# of its own, compiled once: the end-to-end, install and browser tests link it,
# and so do the tools that run the program the way those tests do (the
# pictures tool). It is test code: like the tests it calls the host directly.
if(CORVELLE_TESTS)
  file(GLOB CORVELLE_E2E_HARNESS_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/*.cpp)
  list(FILTER CORVELLE_E2E_HARNESS_SOURCES EXCLUDE REGEX "_test\\.cpp$")
  add_library(corvelle_e2e_harness STATIC ${CORVELLE_E2E_HARNESS_SOURCES})
  target_include_directories(corvelle_e2e_harness PUBLIC tests/e2e)
  target_compile_definitions(corvelle_e2e_harness PRIVATE CORVELLE_BUILD_DIR="${CMAKE_BINARY_DIR}")
  target_link_libraries(corvelle_e2e_harness PUBLIC corvelle_runtime corvelle_screen_svg PkgConfig::VTERM GTest::gtest)
  add_subdirectory(tools/pictures)
endif()
