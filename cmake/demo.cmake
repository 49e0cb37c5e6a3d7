# The demo shipped with the program: its next module (press-demo, which the
# classroom's `init` packs into a new class's template), a ready demo data
# directory made at build time (the required data files, empty, by demo-dir;
# press-demo packed as PRESS.CHN by mkchn; the Fellowship's text), and
# corvelle-demo, which copies that directory for a player and starts the
# program in it.
add_executable(demo-dir tools/demo-dir/demo_dir.cpp)
target_link_libraries(demo-dir PRIVATE corvelle_runtime)
set(CORVELLE_DEMO_DIR ${CMAKE_BINARY_DIR}/demo-share)
add_custom_command(
  OUTPUT ${CORVELLE_DEMO_DIR}/PRESS.CHN
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${CORVELLE_DEMO_DIR}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CORVELLE_DEMO_DIR}
  COMMAND demo-dir ${CORVELLE_DEMO_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/docs/FAMS.TXT ${CORVELLE_DEMO_DIR}/FAMS.TXT
  # Packed without its symbols, as the packages' programs are shipped.
  COMMAND ${CMAKE_STRIP} --strip-all -o ${CMAKE_BINARY_DIR}/press-demo.stripped $<TARGET_FILE:press-demo>
  COMMAND mkchn ${CMAKE_BINARY_DIR}/press-demo.stripped ${CORVELLE_DEMO_DIR}/PRESS.CHN
  DEPENDS demo-dir mkchn press-demo ${CMAKE_SOURCE_DIR}/docs/FAMS.TXT
  VERBATIM)
add_custom_target(demo_share ALL DEPENDS ${CORVELLE_DEMO_DIR}/PRESS.CHN)

install(DIRECTORY ${CORVELLE_DEMO_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/corvelle/demo COMPONENT program
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# A private program of the package, where the classroom looks for it.
install(TARGETS press-demo RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/corvelle COMPONENT program)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/tools/demo-dir/corvelle-demo DESTINATION ${CORVELLE_INSTALL_GAMESDIR}
        COMPONENT program)
corvelle_install_man(${CMAKE_SOURCE_DIR}/docs/corvelle-demo.6 program)
