# The fuzz build (CORVELLE_FUZZ, clang only): everything compiled with the
# fuzzer's coverage and AddressSanitizer and UndefinedBehaviorSanitizer;
# only the fuzz targets in tests/fuzz link libFuzzer's driver. Each target
# is a test of this tree: it replays its seed corpus (tests/fuzz/<name>/)
# and then fuzzes for CORVELLE_FUZZ_TEST_SECONDS. `make fuzz` runs each for
# longer, see scripts/fuzz.sh.
option(CORVELLE_FUZZ "Build the fuzz targets with libFuzzer (clang)" OFF)
set(CORVELLE_FUZZ_TEST_SECONDS 3 CACHE STRING "How long each fuzz target runs as a test")

if(CORVELLE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "The fuzz build needs clang (configure with -DCMAKE_CXX_COMPILER=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)

  # Defined once the whole tree is read, so that they may link the runtime.
  enable_testing()
  function(corvelle_add_fuzz_targets)
    file(GLOB FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp)
    foreach(src ${FUZZ_SOURCES})
      get_filename_component(name ${src} NAME_WE)
      string(REGEX REPLACE "_fuzz$" "" corpus ${name})
      add_executable(${name} ${src})
      target_link_libraries(${name} PRIVATE corvelle_runtime)
      target_link_options(${name} PRIVATE -fsanitize=fuzzer)
      set(seeds ${CMAKE_SOURCE_DIR}/tests/fuzz/${corpus})
      set(work ${CMAKE_BINARY_DIR}/fuzz-work/${corpus})
      add_test(NAME Fuzz.${corpus}
               COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
                       bash ${CMAKE_SOURCE_DIR}/scripts/fuzz.sh run $<TARGET_FILE:${name}>
                       ${seeds} ${work} ${CORVELLE_FUZZ_TEST_SECONDS})
      set_tests_properties(Fuzz.${corpus} PROPERTIES TIMEOUT 300)
    endforeach()
  endfunction()
  cmake_language(DEFER CALL corvelle_add_fuzz_targets)
endif()
