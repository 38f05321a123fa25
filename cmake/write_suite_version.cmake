# SPDX-License-Identifier: GPL-2.0-or-later
# Writes the suite's version text into OUTPUT: the project version, and the commit when the source is a git
# checkout (with "-dirty" for uncommitted changes). Run at every build, so a new commit shows without
# configuring again; the file is only rewritten when the text changes.
#   cmake -DSOURCE_DIR=... -DVERSION=... -DOUTPUT=... -P write_suite_version.cmake
set(text "${VERSION}")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
    OUTPUT_VARIABLE commit RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(status EQUAL 0 AND commit)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${SOURCE_DIR} status --porcelain --untracked-files=no
      OUTPUT_VARIABLE changes RESULT_VARIABLE status ERROR_QUIET)
    set(text "${text} (git ${commit}")
    if(status EQUAL 0 AND changes)
      string(APPEND text "-dirty")
    endif()
    string(APPEND text ")")
  endif()
endif()
set(content "#pragma once\n#define QVF_SUITE_VERSION_TEXT \"${text}\"\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT "${old}" STREQUAL "${content}")
  file(WRITE ${OUTPUT} "${content}")
endif()
