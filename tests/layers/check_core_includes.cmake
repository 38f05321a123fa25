# SPDX-License-Identifier: GPL-2.0-or-later
# Fails naming every include in a core folder that reaches a layer above it or a library or system header
# that only platform/ may use.
set(core_folders container codecs quantize writer playback source scale files ini png extset encode split)
set(forbidden [[#[ 	]*include[ 	]*[<"](platform/|apps/|Q[A-Za-z]+[>.]|QtCore|QtGui|QtWidgets|SDL|libav|libsw|png\.h|zlib\.h|unistd\.h|fcntl\.h|sys/|signal\.h|pthread\.h|dirent\.h|windows\.h)]])
set(offenders "")
foreach(folder ${core_folders})
  file(GLOB_RECURSE sources "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(source ${sources})
    file(STRINGS "${source}" lines REGEX "${forbidden}")
    foreach(line ${lines})
      file(RELATIVE_PATH name "${SOURCE_DIR}" "${source}")
      string(APPEND offenders "\n  ${name}: ${line}")
    endforeach()
  endforeach()
endforeach()
if(offenders)
  message(FATAL_ERROR "core folders include what only platform/ may:${offenders}")
endif()
