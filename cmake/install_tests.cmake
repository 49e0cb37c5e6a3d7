# The tests of what leaves the tree: a DESTDIR install with the example module
# built against it, and the Debian packages that `make package` leaves in
# CORVELLE_PACKAGE_DIR. They share the end-to-end tests' terminal helpers.
set(CORVELLE_PACKAGE_DIR ${CMAKE_SOURCE_DIR}/build-package CACHE PATH
    "Where make package leaves the Debian packages that the tests unpack")
find_program(CORVELLE_PKG_CONFIG pkg-config REQUIRED)
find_program(CORVELLE_DPKG_DEB dpkg-deb REQUIRED)

file(GLOB CORVELLE_INSTALL_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/install/*.cpp)
add_executable(install_tests ${CORVELLE_INSTALL_TEST_SOURCES})
target_link_libraries(install_tests PRIVATE corvelle_e2e_harness GTest::gtest_main)
target_include_directories(install_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/install)
# What corvelle.pc adds for a sanitizer build's archive (cmake/install_rules.cmake).
get_property(CORVELLE_TREE_LINK_OPTIONS DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY LINK_OPTIONS)
list(FILTER CORVELLE_TREE_LINK_OPTIONS INCLUDE REGEX "^-fsanitize")
list(TRANSFORM CORVELLE_TREE_LINK_OPTIONS APPEND " ")
list(JOIN CORVELLE_TREE_LINK_OPTIONS "" CORVELLE_PC_SANITIZER_LIBS)
target_compile_definitions(install_tests PRIVATE
  CORVELLE_PC_SANITIZER_LIBS="${CORVELLE_PC_SANITIZER_LIBS}"
  CORVELLE_BUILD_DIR="${CMAKE_BINARY_DIR}"
  CORVELLE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  CORVELLE_CMAKE="${CMAKE_COMMAND}"
  CORVELLE_CTEST="${CMAKE_CTEST_COMMAND}"
  CORVELLE_CXX_COMPILER="${CMAKE_CXX_COMPILER}"
  CORVELLE_PKG_CONFIG="${CORVELLE_PKG_CONFIG}"
  CORVELLE_DPKG_DEB="${CORVELLE_DPKG_DEB}"
  CORVELLE_PACKAGE_DIR="${CORVELLE_PACKAGE_DIR}"
  CORVELLE_INSTALL_GAMESDIR="${CORVELLE_INSTALL_GAMESDIR}"
  CORVELLE_INSTALL_LIBDIR="${CMAKE_INSTALL_LIBDIR}"
  CORVELLE_VERSION="${PROJECT_VERSION}"
  CORVELLE_PACKAGE_VERSION="${PROJECT_VERSION}-${CORVELLE_DEBIAN_RELEASE}")
# Everything the install copies must be built before the tests run.
add_dependencies(install_tests corvelle corvelle_api corvelle_testing mkchn chn-probe)
# Labelled: make check leaves them to make test, which builds the packages.
gtest_discover_tests(install_tests DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES TIMEOUT 300 LABELS package)

# The public interface over the runtime, on the in-memory terminal and the
# unit tests' temporary file tree.
# The example module's work runs there too, in the fault sweep of its whole run.
file(GLOB CORVELLE_API_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/api/*.cpp
     ${CMAKE_SOURCE_DIR}/tests/unit/temp_*.cpp)
add_executable(api_tests ${CORVELLE_API_TEST_SOURCES} ${CMAKE_SOURCE_DIR}/examples/next-module/press_run.cpp)
target_link_libraries(api_tests PRIVATE corvelle_api GTest::gtest_main)
target_include_directories(api_tests PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests/unit
                           ${CMAKE_SOURCE_DIR}/examples/next-module)
gtest_discover_tests(api_tests DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES TIMEOUT 120)

# The test kit for modules' tests, as an author links it.
add_executable(testkit_tests ${CMAKE_SOURCE_DIR}/tests/testkit/testkit_test.cpp)
target_link_libraries(testkit_tests PRIVATE Corvelle::testing GTest::gtest_main)
target_compile_definitions(testkit_tests PRIVATE CORVELLE_BUILD_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(testkit_tests corvelle)
gtest_discover_tests(testkit_tests DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES TIMEOUT 120)
