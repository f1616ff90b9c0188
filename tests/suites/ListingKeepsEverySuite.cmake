# Writes the ctest entries of a listing whose parameter values hold brackets, semicolons and
# hashes, and checks that every suite and every split test got its entry. Run with
#   cmake -DSUITES_CMAKE=<cmake/BrambletTestSuites.cmake> -DWORK=<folder> -P ListingKeepsEverySuite.cmake
include(${SUITES_CMAKE})
file(MAKE_DIRECTORY ${WORK})
set(program ${WORK}/fake_tests.sh)
file(WRITE ${program} [=[#!/bin/sh
cat <<'LISTING'
Plain.
  First
  Second
Values/Bracketed.
  Opens/0  # GetParam() = "a[b"
  Semicolon/1  # GetParam() = "x;y"
Split/Long.
  One/0  # GetParam() = "]"
  Two/1  # GetParam() = 48-byte object <5B-00 5D-01>
After.
  DISABLED_Off
Last.
  Only
LISTING
]=])
file(CHMOD ${program} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
bramblet_write_suite_tests(EXECUTABLE ${program} PREFIX "fake/" OUT ${WORK}/entries.cmake
                           WORKING_DIRECTORY ${WORK} SPLIT "Split/Long")
file(READ ${WORK}/entries.cmake written)
set(missing)
foreach(entry IN ITEMS "fake/Plain]==]" "fake/Values/Bracketed]==]" "fake/Split/Long.One/0]==]"
                       "fake/Split/Long.Two/1]==]" "fake/After]==]" "fake/Last]==]")
  string(FIND "${written}" "[==[${entry}" at)
  if(at EQUAL -1)
    list(APPEND missing "${entry}")
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "Entries missing: ${missing}\n${written}")
endif()
string(REGEX MATCH "fake/After\\]==\\][^\n]*\n[^\n]*DISABLED TRUE" disabled "${written}")
if(disabled STREQUAL "")
  message(FATAL_ERROR "A suite with only disabled tests is not disabled:\n${written}")
endif()
message(STATUS "every suite listed")
