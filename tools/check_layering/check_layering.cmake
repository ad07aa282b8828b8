# Checks every #include under a source folder against the layering of the program:
#   cmake -DSOURCE_DIR=<folder> -P check_layering.cmake
# A file's layer is its first folder (for platform/ and programs/, the first two: platform/linux,
# programs/windows; a header directly in platform/ is the interfaces' layer "platform"). An
# include of a project header names its layer the same way. Prints each wrong include and the
# count, and fails when there is one.
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<folder> -P check_layering.cmake")
endif()

# The layers each layer may include, besides itself. Lower layers first.
set(core_layers text platform settings core)
set(subsystems drives cleaning animation resources)
set(allowed_text "")
set(allowed_platform text)
set(allowed_settings text platform)
set(allowed_core text platform settings)
# The readers of shortcuts and autorun.inf: a stranger's files, read with nothing but text.
set(allowed_launchers text)
foreach(subsystem ${subsystems})
  set(allowed_${subsystem} ${core_layers})
endforeach()
list(APPEND allowed_cleaning launchers)
set(allowed_app ${core_layers} ${subsystems} launchers)
set(allowed_cli ${core_layers} ${subsystems} launchers app)
set(allowed_rtf text)
set(allowed_platform/linux text platform)
set(allowed_platform/win32 text platform)
set(allowed_platform/qt text platform rtf)
# The window programs answer --help and --version from the command line's table of messages.
set(allowed_programs/linux ${core_layers} app cli platform/linux platform/qt)
set(allowed_programs/windows ${core_layers} app cli platform/win32)
set(allowed_programs/cli_linux ${core_layers} ${subsystems} app cli platform/linux)
set(allowed_programs/cli_windows ${core_layers} ${subsystems} app cli platform/win32)

# The portable layers see no system beyond the C++ library: no Win32, no Qt, no POSIX.
set(portable_layers ${core_layers} ${subsystems} app cli rtf launchers)
set(system_header_regex
    "^([Ww]indows\\.h|Q[A-Za-z]*|Qt[A-Za-z]*/.*|unistd\\.h|sys/.*|fcntl\\.h|dirent\\.h|pthread\\.h|spawn\\.h|poll\\.h)$")

function(layer_of path out)
  string(REPLACE "/" ";" parts "${path}")
  list(LENGTH parts count)
  list(GET parts 0 first)
  if((first STREQUAL "platform" OR first STREQUAL "programs") AND count GREATER 2)
    list(GET parts 1 second)
    set(${out} "${first}/${second}" PARENT_SCOPE)
  elseif(count GREATER 1)
    set(${out} "${first}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp
     ${SOURCE_DIR}/*.h.in)
list(SORT files)
set(wrong 0)
foreach(file ${files})
  layer_of(${file} layer)
  if(layer STREQUAL "" OR NOT DEFINED allowed_${layer})
    message("${file}: not in any layer")
    math(EXPR wrong "${wrong} + 1")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]*)[>\"].*" "\\1;\\2" include
                         "${line}")
    list(GET include 0 quote)
    list(GET include 1 header)
    if(quote STREQUAL "\"")
      layer_of(${header} target)
      if(target STREQUAL "")
        message("${file}: includes \"${header}\", which names no layer")
        math(EXPR wrong "${wrong} + 1")
      elseif(NOT target STREQUAL layer AND NOT target IN_LIST allowed_${layer})
        message("${file}: includes \"${header}\": ${layer} may not include ${target}")
        math(EXPR wrong "${wrong} + 1")
      endif()
    elseif(layer IN_LIST portable_layers AND header MATCHES "${system_header_regex}")
      message("${file}: includes <${header}>: ${layer} is portable and sees no system header")
      math(EXPR wrong "${wrong} + 1")
    endif()
  endforeach()
endforeach()

message("layering: ${wrong} wrong includes")
if(wrong GREATER 0)
  message(FATAL_ERROR "the includes above cross the layering")
endif()
