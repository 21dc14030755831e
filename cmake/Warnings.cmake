# Warnings for every target of the project: on, and treated as errors in CI.
add_library(olmira_warnings INTERFACE)
target_compile_options(olmira_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Wformat=2 -Wimplicit-fallthrough)
# GCC 12 reports -Wrestrict inside libstdc++'s std::string at -O2/-O3 for
# code that has no overlap (GCC bug 105329): keep the build clean of it.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(olmira_warnings INTERFACE -Wno-restrict)
endif()
# Errors in the debug and sanitizer builds (CI); the release build keeps
# warnings visible only, since optimiser-driven warnings of GCC 12 inside the
# standard library (-Wmaybe-uninitialized, -Wnull-dereference) are unreliable.
option(OLMIRA_WERROR "Treat warnings as errors" OFF)
if(OLMIRA_WERROR)
  target_compile_options(olmira_warnings INTERFACE -Werror)
endif()
