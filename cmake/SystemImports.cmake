# tarvalis_restrict_static_imports(<target>): links the load configuration that tells Windows 10
# and later to resolve the program's static imports (and theirs) from the system folder only,
# and points the image's Load Configuration directory at it. GNU ld up to at least binutils
# 2.40 leaves that directory empty even when _load_config_used is defined, so a step after
# the link fills it in from the linker's map. For every Windows program of the project.
set(TARVALIS_POINT_LOAD_CONFIG ${CMAKE_CURRENT_LIST_DIR}/point_load_config.sh)

function(tarvalis_restrict_static_imports target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/platform/win32/load_config.cpp)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()  # MSVC's linker fills the directory itself
  endif()
  set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  target_link_options(${target} PRIVATE "LINKER:-Map=${map}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND sh ${TARVALIS_POINT_LOAD_CONFIG} $<TARGET_FILE:${target}> ${map}
    VERBATIM)
endfunction()
