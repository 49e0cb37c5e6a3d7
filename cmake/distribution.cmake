# Everything that leaves the build tree: the public interface for next
# modules, `cmake --install`, the Debian packages, and their tests.
include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/public_api.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/install_rules.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/demo.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/debian_packages.cmake)
if(CORVELLE_TESTS)
  include(${CMAKE_CURRENT_LIST_DIR}/install_tests.cmake)
endif()
