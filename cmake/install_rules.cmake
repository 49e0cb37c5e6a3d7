# `cmake --install`, in two components:
#   program      the program and what a player needs: the `corvelle` package
#   development  the runtime and its test kit, their headers, the CMake
#                package, the pkg-config files, mkchn and chn-probe: the
#                `libcorvelle-dev` package
# Another program shipped with the game installs into the program component:
#   install(TARGETS corvelle-classroom
#           RUNTIME DESTINATION ${CORVELLE_INSTALL_GAMESDIR} COMPONENT program)
#   corvelle_install_man(path/to/corvelle-classroom.6 program)
include(CMakePackageConfigHelpers)

set(CORVELLE_INSTALL_GAMESDIR ${CMAKE_INSTALL_BINDIR} CACHE STRING
    "Where the program goes, under the prefix (games for the Debian package)")
set(CORVELLE_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Corvelle)
set(CORVELLE_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
# Each component's documentation directory is named for its package.
set(CORVELLE_PACKAGE_program corvelle)
set(CORVELLE_PACKAGE_development libcorvelle-dev)

find_program(CORVELLE_GZIP gzip REQUIRED)

# A file compressed as Debian keeps manual pages and changelogs: gzip at the
# best ratio, with no name or time stamp inside.
function(corvelle_gzip_file source output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DGZIP=${CORVELLE_GZIP} -DIN=${source} -DOUT=${output}
            -P ${CORVELLE_CMAKE_DIR}/gzip_file.cmake
    DEPENDS ${source} ${CORVELLE_CMAKE_DIR}/gzip_file.cmake
    VERBATIM)
  file(RELATIVE_PATH name ${CMAKE_BINARY_DIR} ${output})
  string(MAKE_C_IDENTIFIER "${name}" target)
  add_custom_target(gz_${target} ALL DEPENDS ${output})
endfunction()

# The version is project()'s; the pages and the changelog name it too, and
# must agree with it. The changelog's top entry gives the packages' release.
set(CORVELLE_DOC_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}")
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^corvelle \\(${PROJECT_VERSION}-([0-9]+)\\)")
  message(FATAL_ERROR "packaging/changelog does not begin with version ${PROJECT_VERSION}")
endif()
set(CORVELLE_DEBIAN_RELEASE ${CMAKE_MATCH_1})

# A manual page (NAME.SECTION) into its section's directory, compressed.
function(corvelle_install_man page component)
  file(STRINGS ${page} title REGEX "^\\.TH " LIMIT_COUNT 1)
  if(NOT title MATCHES "\"Corvelle ${CORVELLE_DOC_VERSION}\"")
    message(FATAL_ERROR "${page} is not the page of Corvelle ${CORVELLE_DOC_VERSION}")
  endif()
  get_filename_component(name ${page} NAME)
  string(REGEX MATCH "[0-9]$" section ${name})
  set(output ${CMAKE_BINARY_DIR}/man/${name}.gz)
  corvelle_gzip_file(${page} ${output})
  install(FILES ${output} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
endfunction()

# The copyright and changelog that every package's documentation holds.
function(corvelle_install_package_docs component)
  set(docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CORVELLE_PACKAGE_${component}})
  set(output ${CMAKE_BINARY_DIR}/doc/${component}/changelog.Debian.gz)
  corvelle_gzip_file(${CMAKE_SOURCE_DIR}/packaging/changelog ${output})
  install(FILES ${output} ${CMAKE_SOURCE_DIR}/packaging/copyright
          DESTINATION ${docdir} COMPONENT ${component})
endfunction()
set(CORVELLE_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

# The program.
install(TARGETS corvelle RUNTIME DESTINATION ${CORVELLE_INSTALL_GAMESDIR} COMPONENT program)
corvelle_install_man(${CMAKE_SOURCE_DIR}/docs/corvelle.6 program)
corvelle_install_package_docs(program)
install(FILES ${CMAKE_SOURCE_DIR}/docs/FAMS.TXT
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CORVELLE_PACKAGE_program}
        COMPONENT program)

# The runtime for next modules.
install(TARGETS corvelle_api corvelle_testing mkchn chn-probe EXPORT CorvelleTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT development)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/corvelle ${CMAKE_BINARY_DIR}/include/corvelle
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development
        FILES_MATCHING PATTERN "*.hpp")
install(EXPORT CorvelleTargets NAMESPACE Corvelle:: DESTINATION ${CORVELLE_INSTALL_CMAKEDIR}
        COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/CorvelleConfig.cmake.in
  ${CMAKE_BINARY_DIR}/cmake/CorvelleConfig.cmake INSTALL_DESTINATION ${CORVELLE_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/cmake/CorvelleConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/cmake/CorvelleConfig.cmake
              ${CMAKE_BINARY_DIR}/cmake/CorvelleConfigVersion.cmake
        DESTINATION ${CORVELLE_INSTALL_CMAKEDIR} COMPONENT development)
# The pkg-config files name the prefix they are installed under (known only
# at the install, which may be given --prefix), as an absolute path: a system
# directory such as /usr/include then stays out of the flags, as pkg-config
# leaves it out for every package.
foreach(pc corvelle corvelle-testing)
  install(CODE "
    file(READ \"${CMAKE_BINARY_DIR}/pkgconfig/${pc}.pc\" pc)
    string(REPLACE \"@CORVELLE_PC_PREFIX@\" \"\${CMAKE_INSTALL_PREFIX}\" pc \"\${pc}\")
    set(pc_file \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CORVELLE_INSTALL_PKGCONFIGDIR}/${pc}.pc\")
    message(STATUS \"Installing: \${pc_file}\")
    file(WRITE \"\${pc_file}\" \"\${pc}\")
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${pc_file}\")
  " COMPONENT development)
endforeach()
corvelle_install_man(${CMAKE_SOURCE_DIR}/docs/mkchn.1 development)
corvelle_install_man(${CMAKE_SOURCE_DIR}/docs/chn-probe.1 development)
corvelle_install_package_docs(development)
install(FILES ${CMAKE_SOURCE_DIR}/docs/next-module.md
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CORVELLE_PACKAGE_development}
        COMPONENT development)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/next-module
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CORVELLE_PACKAGE_development}/examples
        COMPONENT development)

# What a module's link inherits: the libraries the runtime needs and the
# link choices the program itself is built with (the directory's options,
# the program's own, and the interface options of what it links: the runtime
# and the link choice). They are read once the whole tree is configured, so
# choices made anywhere in CMakeLists.txt reach the installed package too.
function(corvelle_export_link_choices)
  get_property(choices DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY LINK_OPTIONS)
  get_target_property(own corvelle LINK_OPTIONS)
  if(own)
    list(APPEND choices ${own})
  endif()
  get_target_property(linked corvelle LINK_LIBRARIES)
  foreach(lib ${linked})
    if(TARGET ${lib})
      get_target_property(own ${lib} INTERFACE_LINK_OPTIONS)
      if(own)
        list(APPEND choices ${own})
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES choices)
  set(exported ${choices})
  list(TRANSFORM exported REPLACE "(.+)" "$<INSTALL_INTERFACE:\\1>")
  set_property(TARGET corvelle_api APPEND PROPERTY INTERFACE_LINK_OPTIONS ${exported})
  # The libraries the runtime needs, by name, path or flag.
  get_target_property(needed corvelle_runtime INTERFACE_LINK_LIBRARIES)
  set(pc_libs)
  foreach(lib ${needed})
    if(TARGET ${lib} OR lib MATCHES "[$<>]")
      message(FATAL_ERROR "corvelle_runtime links ${lib}: give the installed package its name")
    endif()
    set_property(TARGET corvelle_api APPEND PROPERTY INTERFACE_LINK_LIBRARIES
                 $<INSTALL_INTERFACE:${lib}>)
    if(lib MATCHES "^-" OR IS_ABSOLUTE ${lib})
      list(APPEND pc_libs ${lib})
    else()
      list(APPEND pc_libs -l${lib})
    endif()
  endforeach()
  # pkg-config gives the libraries the static archive needs with --static;
  # the program's own link choices (-static among them) are the module
  # author's to make, never forced onto a whole link. A sanitizer build's
  # archive cannot link without the sanitizers' runtime, so that goes too.
  foreach(choice ${choices})
    if(choice MATCHES "^-fsanitize")
      list(APPEND pc_libs ${choice})
    endif()
  endforeach()
  list(JOIN pc_libs " " CORVELLE_PC_LIBS_PRIVATE)
  set(CORVELLE_PC_PREFIX "@CORVELLE_PC_PREFIX@")  # filled in at the install
  configure_file(${CORVELLE_CMAKE_DIR}/corvelle.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/corvelle.pc @ONLY)
  configure_file(${CORVELLE_CMAKE_DIR}/corvelle-testing.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/corvelle-testing.pc
                 @ONLY)
  if("-static" IN_LIST choices)
    set(CORVELLE_STATIC_LINK ON)
  endif()
  corvelle_write_lintian_overrides()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL corvelle_export_link_choices)
