# The suite as installed: every program with what it needs beside it, in one folder. The server
# imports the shipped reports (Relatorios.orig) at its first start and reads the report styles in
# Templates/; the client loads libtarvo.so from its own folder; the server starts the monitor it
# finds beside itself. This is the one list: the target vd_suite fills ${VD_SUITE_DIR} (the start
# script runs from there, the tests start the suite from there), and `cmake --install` puts the
# same folder under the install prefix.
set(VD_SUITE_DIR ${CMAKE_BINARY_DIR}/suite)
add_custom_target(vd_suite ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VD_SUITE_DIR}/Templates
  COMMAND ${CMAKE_COMMAND} -E copy_if_different
    $<TARGET_FILE:VDesk_Servidor> $<TARGET_FILE:VDesk_Monitor> $<TARGET_FILE:VDesk_Cliente>
    $<TARGET_FILE:tarvo> ${CMAKE_BINARY_DIR}/server/Relatorios.orig ${VD_SUITE_DIR}/
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_BINARY_DIR}/server/Templates ${VD_SUITE_DIR}/Templates
  COMMENT "The suite with what it needs beside it in ${VD_SUITE_DIR}"
  VERBATIM)
add_dependencies(vd_suite VDesk_Servidor VDesk_Monitor VDesk_Cliente tarvo vd_relatorios_orig)
install(DIRECTORY ${VD_SUITE_DIR}/ DESTINATION . USE_SOURCE_PERMISSIONS PATTERN "tsl.cfg" EXCLUDE)
