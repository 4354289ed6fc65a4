# Run by CTest (from a test program's include file) when the program is newer than its list of tests:
# registers one CTest test per GoogleTest suite, all the suite's cases in one process, so a suite pays
# for one start-up of its program instead of one per case. A failed case still names itself in the
# test's output.
#
# Input variables: TEST_EXECUTABLE, TEST_WORKING_DIR, TEST_PROPERTIES (a list of property/value pairs),
# CTEST_FILE (the file written).

function(solvarin_gtest_suites)
  execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
    WORKING_DIRECTORY "${TEST_WORKING_DIR}"
    TIMEOUT 60
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${result}): ${errors}")
  endif()

  # Suites are the unindented lines ending in a dot ("Suite." or "Prefix/Suite/0.", perhaps followed by a
  # "# TypeParam" comment); cases are indented under them.
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( +#.*)?$")
      list(APPEND suites "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(NOT suites)
    message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests listed no test suite")
  endif()

  set(properties "")
  foreach(word IN LISTS TEST_PROPERTIES)
    string(APPEND properties " [==[${word}]==]")
  endforeach()
  # Skipped only when every case skipped itself: gtest then ends with "[  PASSED  ] 0 tests." and the
  # list of skipped cases, with no "[  FAILED  ]" list after it. A match overrides the exit code, so a
  # suite whose every case failed (also "[  PASSED  ] 0 tests.") must not match.
  set(skipped "\\[  PASSED  \\] 0 tests\\.\n\\[  SKIPPED \\] [0-9]+ tests?, listed below:\n")
  string(APPEND skipped "(\\[  SKIPPED \\] [^\n]*\n)*([^[]|$)")
  set(content "")
  foreach(suite IN LISTS suites)
    string(APPEND content
      "add_test([==[${suite}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==]"
      " SKIP_REGULAR_EXPRESSION [==[${skipped}]==]${properties})\n")
  endforeach()
  file(WRITE "${CTEST_FILE}.tmp" "${content}")
  file(RENAME "${CTEST_FILE}.tmp" "${CTEST_FILE}")
endfunction()
