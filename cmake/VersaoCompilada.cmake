# Writes the header with the version compiled into the client: the version text and the build
# ("<version>.0.<commits>" and the commit), taken from git when the sources are a checkout. Run at
# every build; the header is replaced only when its text changes, so nothing else recompiles.
#   cmake -DSRC=<source dir> -DOUT=<header> -DVERSAO=<x.y> -P VersaoCompilada.cmake
set(commits 0)
set(commit "")
find_program(GIT git)
if(GIT)
  execute_process(COMMAND ${GIT} -C ${SRC} rev-list --count HEAD OUTPUT_VARIABLE n
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE r)
  if(r EQUAL 0 AND n MATCHES "^[0-9]+$")
    set(commits ${n})
  endif()
  execute_process(COMMAND ${GIT} -C ${SRC} rev-parse --short=10 HEAD OUTPUT_VARIABLE h
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE r)
  if(r EQUAL 0 AND h MATCHES "^[0-9a-f]+$")
    set(commit ${h})
  endif()
endif()
set(texto "// Generated at build time by cmake/VersaoCompilada.cmake.\n#pragma once\n")
string(APPEND texto "#define VD_VERSAO_CLIENTE \"${VERSAO}\"\n")
string(APPEND texto "#define VD_BUILD_CLIENTE \"${VERSAO}.0.${commits}\"\n")
string(APPEND texto "#define VD_COMMIT_CLIENTE \"${commit}\"\n")
file(WRITE ${OUT}.tmp "${texto}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OUT}.tmp ${OUT})
file(REMOVE ${OUT}.tmp)
