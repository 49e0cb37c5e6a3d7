# The end-to-end harness's pseudo-terminal session as a library of its own, for
# the tools that run the program the way the end-to-end tests do (the pictures
# tool). It is test code: like the tests it calls the host directly.
if(CORVELLE_TESTS)
  add_library(corvelle_e2e_harness STATIC
    tests/e2e/pty_session.cpp tests/e2e/child_process.cpp tests/e2e/temp_dir.cpp
    tests/e2e/corvelle_launch.cpp tests/e2e/screen_pictures.cpp)
  target_include_directories(corvelle_e2e_harness PUBLIC tests/e2e)
  target_compile_definitions(corvelle_e2e_harness PRIVATE CORVELLE_BUILD_DIR="${CMAKE_BINARY_DIR}")
  target_link_libraries(corvelle_e2e_harness PUBLIC corvelle_runtime corvelle_screen_svg PkgConfig::VTERM)
  add_subdirectory(tools/pictures)
endif()
