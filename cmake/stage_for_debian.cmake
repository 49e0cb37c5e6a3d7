# Run by CPack on each package's staged tree before it is packed: the
# archive stripped of its debugging sections as Debian ships static
# libraries, the build notes removed from the programs, and the package's
# lintian overrides put in place (they belong to the package, not to a
# plain install).
file(GLOB_RECURSE archives ${CPACK_TEMPORARY_DIRECTORY}/*.a)
foreach(archive ${archives})
  execute_process(COMMAND ${CPACK_CORVELLE_STRIP} --strip-debug --remove-section=.comment
                          --remove-section=.note --enable-deterministic-archives ${archive}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot strip ${archive}")
  endif()
endforeach()
foreach(dir bin games)
  file(GLOB programs ${CPACK_TEMPORARY_DIRECTORY}/*/usr/${dir}/*)
  foreach(program ${programs})
    # A script (corvelle-demo) has nothing to strip.
    file(READ ${program} magic LIMIT 4 HEX)
    if(NOT magic STREQUAL "7f454c46")
      continue()
    endif()
    execute_process(COMMAND ${CPACK_CORVELLE_STRIP} --remove-section=.comment
                            --remove-section=.note ${program}
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "cannot strip ${program}")
    endif()
  endforeach()
endforeach()

foreach(component ${CPACK_CORVELLE_COMPONENTS})
  string(TOUPPER ${component} upper)
  set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  set(dir ${CPACK_TEMPORARY_DIRECTORY}/${component}${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides)
  if(IS_DIRECTORY ${CPACK_TEMPORARY_DIRECTORY}/${component})
    file(MAKE_DIRECTORY ${dir})
    file(COPY_FILE ${CPACK_CORVELLE_LINTIAN_OVERRIDES} ${dir}/${package})
  endif()
endforeach()
