# Warnings for every target of the project: on, and treated as errors in CI.
add_library(olmira_warnings INTERFACE)
target_compile_options(olmira_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Wnull-dereference
  -Wformat=2 -Wimplicit-fallthrough)
option(OLMIRA_WERROR "Treat warnings as errors" OFF)
if(OLMIRA_WERROR)
  target_compile_options(olmira_warnings INTERFACE -Werror)
endif()
