# `make package`: the two Debian packages, one per install component, built
# from a tree configured with the prefix /usr and the games directory
# (scripts/package.sh does that and runs lintian on the result).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvelle)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Corvelle developers")
set(CPACK_PACKAGE_CONTACT "Corvelle developers <developers@corvelle.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${CORVELLE_DEBIAN_RELEASE})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME corvelle)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION games)
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION
"business simulation for the text terminal: opening module
Corvelle is a strategic-management business simulation set in a fictional
clothing firm, Corvelle Fashions Ltd, played on an 80 x 25 colour text screen
in any UTF-8 terminal.
.
This package holds the opening module: it greets the player, asks for the
directory of the simulation's data files and checks them, writes a fresh
proration table and hands control to the next module of the simulation.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libcorvelle-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SUGGESTS "cmake, pkgconf, corvelle")
# A module's link needs the development files of what the runtime links, the
# C++ library and the C library, found by the packages that hold them here.
function(corvelle_development_depends out)
  find_program(dpkg_query dpkg-query)
  if(NOT dpkg_query)
    return()
  endif()
  set(files)
  foreach(name stdc++ c)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=lib${name}.a
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND files ${path})
  endforeach()
  get_target_property(needed corvelle_runtime INTERFACE_LINK_LIBRARIES)
  list(APPEND needed vterm)  # the test kit's terminal emulator
  foreach(lib ${needed})
    find_library(path_${lib} NAMES lib${lib}.a ${lib})
    list(APPEND files ${path_${lib}})
  endforeach()
  set(packages)
  foreach(file ${files})
    cmake_path(NORMAL_PATH file)
    execute_process(COMMAND ${dpkg_query} -S ${file} OUTPUT_VARIABLE owner
                    ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REGEX MATCH "^[^:,]+" package "${owner}")
    if(package)
      list(APPEND packages ${package})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES packages)
  # The headers and the archive need a C++ library at least as new as the one
  # the runtime is built with, not that one release: the C++ compiler package
  # of that release or a later one brings it. Its versions begin with an
  # epoch, read from the g++ installed here.
  execute_process(COMMAND ${dpkg_query} -W -f=\${Version} g++ OUTPUT_VARIABLE gxx_version ERROR_QUIET)
  string(REGEX MATCH "^[0-9]+:" gxx_epoch "${gxx_version}")
  list(TRANSFORM packages REPLACE "^libstdc\\+\\+-([0-9]+)-dev$" "g++ (>= ${gxx_epoch}\\1)")
  list(JOIN packages ", " depends)
  set(${out} "${depends}" PARENT_SCOPE)
endfunction()
corvelle_development_depends(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
"runtime for writing the next modules of the Corvelle simulation
Corvelle is a strategic-management business simulation for the text terminal,
made of modules that hand control to one another.
.
This package holds the runtime that the modules are built on, as a static
C++20 library with its headers: the text console, the keyboard and line
editor, files, numbered errors with the error trap, the random source, the
state received from the previous module and the hand-off to the next one. It
comes with a test kit that runs a module on a virtual terminal for its tests,
a CMake package, pkg-config files, mkchn to pack a module's program into its
module file, chn-probe (a next module for tests) and an example module.")

# Tags that do not apply to these packages, with the reasons, in the
# packages' lintian overrides; written once the link choice is known.
set(CORVELLE_LINTIAN_OVERRIDES ${CMAKE_BINARY_DIR}/packaging/lintian-overrides)
function(corvelle_write_lintian_overrides)
  file(READ ${CMAKE_SOURCE_DIR}/packaging/lintian-overrides text)
  if(CORVELLE_STATIC_LINK)
    file(READ ${CMAKE_SOURCE_DIR}/packaging/lintian-overrides-static static)
    string(APPEND text "\n${static}")
  endif()
  file(WRITE ${CORVELLE_LINTIAN_OVERRIDES} "${text}")
endfunction()

# The classroom's package (its fields are in classroom/CMakeLists.txt): the
# program's package of this very version, the system's font for the page,
# and adduser for the service's user where systemd-sysusers is not there.
if(CORVELLE_CLASSROOM)
  list(APPEND CPACK_COMPONENTS_ALL classroom)
  set(CPACK_DEBIAN_CLASSROOM_PACKAGE_DEPENDS
      "corvelle (= ${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}), fonts-dejavu-core, adduser")
endif()

# Each package's tree, once staged (cmake/stage_for_debian.cmake).
set(CPACK_CORVELLE_STRIP ${CMAKE_STRIP})
set(CPACK_CORVELLE_COMPONENTS ${CPACK_COMPONENTS_ALL})
set(CPACK_CORVELLE_LINTIAN_OVERRIDES ${CORVELLE_LINTIAN_OVERRIDES})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/stage_for_debian.cmake)

include(CPack)
