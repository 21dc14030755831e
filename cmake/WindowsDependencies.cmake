# Libraries of the Linux build that Debian ships only for Linux, made for the
# MinGW-w64 build: GoogleTest from Debian's sources (package googletest), and
# CLI11 (header-only) from its Linux headers, copied so that no other Linux
# header lands on the Windows include path.
set(OLMIRA_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the Windows build")

if(OLMIRA_BUILD_TESTS AND NOT TARGET GTest::gtest)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory("${OLMIRA_GOOGLETEST_SOURCE}" "${PROJECT_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
  foreach(library gtest gtest_main gmock)
    if(NOT TARGET GTest::${library})
      add_library(GTest::${library} ALIAS ${library})
    endif()
  endforeach()
endif()

set(olmira_cli11_include "${PROJECT_BINARY_DIR}/third-party/include")
file(COPY /usr/include/CLI DESTINATION "${olmira_cli11_include}")
file(WRITE "${PROJECT_BINARY_DIR}/third-party/cmake/CLI11Config.cmake"
  "if(NOT TARGET CLI11::CLI11)\n"
  "  add_library(CLI11::CLI11 INTERFACE IMPORTED)\n"
  "  set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES \"${olmira_cli11_include}\")\n"
  "endif()\n")
set(CLI11_DIR "${PROJECT_BINARY_DIR}/third-party/cmake" CACHE PATH "" FORCE)

# nlohmann/json (header-only) the same way.
file(COPY /usr/include/nlohmann DESTINATION "${olmira_cli11_include}")
file(WRITE "${PROJECT_BINARY_DIR}/third-party/cmake/nlohmann_jsonConfig.cmake"
  "if(NOT TARGET nlohmann_json::nlohmann_json)\n"
  "  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)\n"
  "  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES \"${olmira_cli11_include}\")\n"
  "endif()\n")
set(nlohmann_json_DIR "${PROJECT_BINARY_DIR}/third-party/cmake" CACHE PATH "" FORCE)
file(WRITE "${PROJECT_BINARY_DIR}/third-party/cmake/nlohmann_jsonConfigVersion.cmake"
  "set(PACKAGE_VERSION 3)\nset(PACKAGE_VERSION_COMPATIBLE TRUE)\nset(PACKAGE_VERSION_EXACT FALSE)\n")
