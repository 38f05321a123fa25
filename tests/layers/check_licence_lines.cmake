# SPDX-License-Identifier: GPL-2.0-or-later
# Every source file names its licence in its first lines, so a file copied out of the tree still says
# under which terms it may be used.
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
  ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.c ${SOURCE_DIR}/*.sh ${SOURCE_DIR}/*.cmake
  ${SOURCE_DIR}/CMakeLists.txt)
set(missing "")
foreach(source IN LISTS sources)
  if(source MATCHES "^(build|\\.git)[^/]*/")
    continue()
  endif()
  file(READ ${SOURCE_DIR}/${source} head LIMIT 400)
  if(NOT head MATCHES "SPDX-License-Identifier: GPL-2\\.0-or-later")
    list(APPEND missing ${source})
  endif()
endforeach()
if(missing)
  list(JOIN missing "\n  " listed)
  message(FATAL_ERROR "These files lack the line 'SPDX-License-Identifier: GPL-2.0-or-later' at their top:\n  ${listed}")
endif()
