# Every target of the project compiles with the same strict warnings, as errors.
add_library(tarvalis_warnings INTERFACE)
if(MSVC)
  target_compile_options(tarvalis_warnings INTERFACE /W4 /WX /utf-8)
else()
  target_compile_options(tarvalis_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
    -Woverloaded-virtual -Wimplicit-fallthrough -Werror)
endif()
