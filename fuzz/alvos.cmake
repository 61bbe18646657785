# libFuzzer targets. scripts/fuzz.sh injects this file through CMAKE_PROJECT_INCLUDE and builds with
# clang; the normal build never reads it. The targets are created once the top-level directory has
# been processed, when every library target exists.
include_guard(GLOBAL)
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "The fuzz targets need clang (scripts/fuzz.sh sets it)")
endif()
set(VD_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})

function(vd_alvos_fuzz)
  file(GLOB sources CONFIGURE_DEPENDS ${VD_FUZZ_DIR}/fuzz_*.cpp)
  foreach(src ${sources})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    target_link_libraries(${name} PRIVATE vd_monitor_core)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  endforeach()
endfunction()

cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL vd_alvos_fuzz)
