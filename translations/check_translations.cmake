# SPDX-License-Identifier: GPL-2.0-or-later
# Refreshes a copy of the ts file from the sources and fails when any text is left to translate or has lost
# its source. Run by ctest (see CMakeLists.txt).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(copy ${WORK}/check.ts)
file(COPY_FILE ${TS_FILE} ${copy})
execute_process(COMMAND ${LUPDATE} ${OPTIONS} ${SOURCES} -ts ${copy}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "lupdate failed (${status}):\n${output}${errors}")
endif()
file(STRINGS ${copy} lines ENCODING UTF-8)
set(previous "")
set(problems "")
foreach(line IN LISTS lines)
  if(line MATCHES "type=\"(unfinished|obsolete|vanished)\"")
    string(APPEND problems "  ${CMAKE_MATCH_1}: ${previous}\n")
  endif()
  set(previous "${line}")
endforeach()
if(problems)
  message(FATAL_ERROR "translations/qvf_en.ts is not up to date; run the update_translations target and "
                      "translate:\n${problems}")
endif()
message(STATUS "every text has its translation")
