# Run by CPack on the staged trees before they are packed.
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
    execute_process(COMMAND ${CPACK_CORVELLE_STRIP} --remove-section=.comment
                            --remove-section=.note ${program}
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "cannot strip ${program}")
    endif()
  endforeach()
endforeach()
