# SPDX-License-Identifier: MIT
# Building the 32-bit Windows DLLs from the one list of exports (the header).
include(${CMAKE_CURRENT_LIST_DIR}/DervoExports.cmake)
enable_language(RC)

# dervo_windows_dll(<target> <header> DECORATED|PLAIN [DESCRIPTION <text>])
# Makes a SHARED target the DLL <OUTPUT_NAME>.dll whose export table holds
# exactly the header's functions: "_Name@N" (DECORATED) or "Name" (PLAIN).
# The module-definition file is written from the header at build time; the
# import library the linker writes is then replaced by one dlltool makes from
# the same list, since the linker's own would give callers wrong names. The
# DLL carries a version resource with the project's version.
function(dervo_windows_dll target header style)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "DESCRIPTION" "")
  get_target_property(output_name ${target} OUTPUT_NAME)
  if(NOT output_name)
    set(output_name ${target})
  endif()
  set(library ${output_name}.dll)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports)

  set(DERVO_RC_NAME ${output_name})
  set(DERVO_RC_FILE ${library})
  set(DERVO_RC_DESCRIPTION "${arg_DESCRIPTION}")
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/version.rc.in ${dir}/version.rc @ONLY)
  target_sources(${target} PRIVATE ${dir}/version.rc)
  set(generator ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/GenerateWindowsDefs.cmake)
  add_custom_command(
    OUTPUT ${dir}/link.def ${dir}/import.def
    COMMAND ${CMAKE_COMMAND} -DHEADER=${header} -DSTYLE=${style} -DLIBRARY=${library}
            -DLINK_DEF=${dir}/link.def -DIMPORT_DEF=${dir}/import.def -P ${generator}
    DEPENDS ${header} ${generator} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/DervoExports.cmake
    COMMENT "Writing the export list of ${library} from ${header}"
    VERBATIM)
  target_sources(${target} PRIVATE ${dir}/link.def)
  set_target_properties(${target} PROPERTIES PREFIX "")

  # A plain-named DLL is imported by the plain name (-k drops "@N" there),
  # while callers still link to the stdcall symbol Name@N.
  set(kill_at)
  if(style STREQUAL "PLAIN")
    set(kill_at -k)
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_DLLTOOL} ${kill_at} -d ${dir}/import.def -D ${library} -l $<TARGET_LINKER_FILE:${target}>
    VERBATIM)
endfunction()
