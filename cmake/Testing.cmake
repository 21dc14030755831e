# olmira_add_gtest(<name> SOURCES <files...> LIBS <targets...>)
# One GoogleTest executable whose cases CTest discovers one by one.
function(olmira_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock olmira_warnings)
  target_compile_definitions(${name} PRIVATE
    OLMIRA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    OLMIRA_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(CMAKE_CROSSCOMPILING)
    # One test per program under the emulator (Wine): one start instead of
    # one per case. Each program runs in seconds; a Wine start that stalls
    # is cut short and run again (scripts/windows-tests.sh).
    add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "OLMIRA_TRACE=0" TIMEOUT 45)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "OLMIRA_TRACE=0")
  endif()
endfunction()
