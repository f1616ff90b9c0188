# Run by ctest before it runs the tests (see bramblet_test()): lists the tests of one test program
# and writes a ctest file with one entry per suite. An entry runs all the suite's tests in one process
# (`--gtest_filter=Suite.*`); GoogleTest names each failing test in the entry's output.
#
# A suite whose name matches one of the SPLIT patterns (regular expressions over the whole suite
# name) gets one entry per test instead, named `<prefix><Suite>.<Test>`: for the few suites of long
# tests (real git between machines) that would otherwise hold up a parallel run on their own.
#
# bramblet_write_suite_tests(EXECUTABLE <program> PREFIX <name prefix> OUT <ctest file>
#                            WORKING_DIRECTORY <folder> [PROPERTIES <test properties...>]
#                            [SPLIT <suite patterns...>])

# Each test has 120 s (the test main ends the process, naming the test, when one runs longer); the
# entry as a whole is stopped by ctest only past the sum of that, plus the process's start.
set(BRAMBLET_SUITE_TIMEOUT_BASE 60)
set(BRAMBLET_SUITE_TIMEOUT_PER_TEST 120)

function(bramblet_write_suite_tests)
  cmake_parse_arguments(S "" "EXECUTABLE;PREFIX;OUT;WORKING_DIRECTORY" "PROPERTIES;SPLIT" ${ARGN})
  execute_process(COMMAND "${S_EXECUTABLE}" --gtest_list_tests
                  WORKING_DIRECTORY "${S_WORKING_DIRECTORY}"
                  TIMEOUT 60
                  RESULT_VARIABLE result
                  OUTPUT_VARIABLE listing
                  ERROR_VARIABLE errors)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${S_EXECUTABLE} failed (${result}):\n${listing}\n${errors}")
  endif()

  # The listing: a suite on a line of its own ending in a dot, its tests indented below it; a
  # parameterised or typed case carries its value after a '#', which the name leaves out. The values
  # go before the text becomes a list: a bracket in one (a printed string, say) would otherwise hold
  # the following lines together as one element, and their suites would vanish from the list.
  string(REGEX REPLACE "#[^\n]*" "" listing "${listing}")
  string(REPLACE "[" "(" listing "${listing}")
  string(REPLACE "]" ")" listing "${listing}")
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites)
  set(suite "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "[ \t\r]+$" "" line "${line}")
    if(line MATCHES "^([^ ]+)\\.$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set(count_${suite} 0)
      set(enabled_${suite} 0)
      set(tests_${suite})
    elseif(line MATCHES "^  +([^ ]+)$" AND NOT suite STREQUAL "")
      math(EXPR count_${suite} "${count_${suite}} + 1")
      list(APPEND tests_${suite} "${CMAKE_MATCH_1}")
      if(NOT CMAKE_MATCH_1 MATCHES "^DISABLED_" AND NOT suite MATCHES "(^|/)DISABLED_")
        math(EXPR enabled_${suite} "${enabled_${suite}} + 1")
      endif()
    endif()
  endforeach()

  # One entry: its name, its filter, how many tests it runs and whether any of them is enabled.
  function(_bramblet_suite_entry name filter count enabled)
    math(EXPR timeout "${BRAMBLET_SUITE_TIMEOUT_BASE} + ${BRAMBLET_SUITE_TIMEOUT_PER_TEST} * ${count}")
    string(APPEND out "add_test([==[${name}]==] [==[${S_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n")
    string(APPEND out "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${S_WORKING_DIRECTORY}]==]")
    foreach(property IN LISTS S_PROPERTIES)
      string(APPEND out " [==[${property}]==]")
    endforeach()
    string(APPEND out " TIMEOUT ${timeout}")
    if(NOT enabled)
      string(APPEND out " DISABLED TRUE")
    endif()
    string(APPEND out ")\n")
    set(out "${out}" PARENT_SCOPE)
  endfunction()

  set(out "# Written by BrambletTestSuites.cmake from ${S_EXECUTABLE} --gtest_list_tests\n")
  foreach(suite IN LISTS suites)
    set(split FALSE)
    foreach(pattern IN LISTS S_SPLIT)
      if(suite MATCHES "^(${pattern})$")
        set(split TRUE)
      endif()
    endforeach()
    if(split)
      foreach(test IN LISTS tests_${suite})
        set(enabled TRUE)
        if(test MATCHES "^DISABLED_" OR suite MATCHES "(^|/)DISABLED_")
          set(enabled FALSE)
        endif()
        _bramblet_suite_entry("${S_PREFIX}${suite}.${test}" "${suite}.${test}" 1 ${enabled})
      endforeach()
    else()
      set(enabled TRUE)
      if(enabled_${suite} EQUAL 0)
        set(enabled FALSE)
      endif()
      _bramblet_suite_entry("${S_PREFIX}${suite}" "${suite}.*" ${count_${suite}} ${enabled})
    endif()
  endforeach()
  file(WRITE "${S_OUT}" "${out}")
endfunction()
