# SPDX-License-Identifier: MIT
# Writes DervoAPI.pc for the prefix the tree is being installed under, read
# when `cmake --install` runs (its --prefix), so that the flags name the real
# folders: -I/usr/include, never a path climbing out of lib/pkgconfig.
# Expects DERVO_PC_TEMPLATE, DERVO_PC_OUTPUT, PROJECT_VERSION,
# DERVO_PC_LIBDIR_SETTING and DERVO_PC_INCLUDEDIR_SETTING (as configured:
# relative to the prefix or absolute) and CMAKE_INSTALL_PREFIX.
cmake_path(NORMAL_PATH CMAKE_INSTALL_PREFIX OUTPUT_VARIABLE DERVO_PC_PREFIX)
string(REGEX REPLACE "(.)/$" "\\1" DERVO_PC_PREFIX "${DERVO_PC_PREFIX}")
foreach(kind LIBDIR INCLUDEDIR)
  set(setting "${DERVO_PC_${kind}_SETTING}")
  if(IS_ABSOLUTE "${setting}")
    cmake_path(NORMAL_PATH setting OUTPUT_VARIABLE DERVO_PC_${kind})
  else()
    cmake_path(NORMAL_PATH setting OUTPUT_VARIABLE setting)
    set(DERVO_PC_${kind} "\${prefix}/${setting}")
  endif()
  string(REGEX REPLACE "(.)/$" "\\1" DERVO_PC_${kind} "${DERVO_PC_${kind}}")
endforeach()
configure_file("${DERVO_PC_TEMPLATE}" "${DERVO_PC_OUTPUT}" @ONLY)
