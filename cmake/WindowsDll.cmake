# SPDX-License-Identifier: MIT
# Building the 32-bit Windows DLLs from the one list of exports (the header).
include(${CMAKE_CURRENT_LIST_DIR}/DervoExports.cmake)
enable_language(RC)
# The import libraries for Visual Studio come from Debian's LLVM.
find_program(DERVO_LLD_LINK NAMES lld-link-14 lld-link REQUIRED)
find_program(DERVO_LLVM_DLLTOOL NAMES llvm-dlltool-14 llvm-dlltool REQUIRED)

# dervo_windows_dll(<target> <header> DECORATED|PLAIN [DESCRIPTION <text>] [INSTALL])
# Makes a SHARED target the DLL <OUTPUT_NAME>.dll whose export table holds
# exactly the header's functions: "_Name@N" (DECORATED) or "Name" (PLAIN).
# The module-definition file is written from the header at build time; the
# import library the linker writes is then replaced by one dlltool makes from
# the same list, since the linker's own would give callers wrong names. Beside
# it go, for Visual Studio, <OUTPUT_NAME>.def (the exports) and the import
# library <OUTPUT_NAME>.lib, both installed into lib/ with INSTALL and named
# by the target's properties DERVO_EXPORTS_DEF and DERVO_MSVC_IMPORT_LIBRARY.
# The DLL carries a version resource with the project's version.
function(dervo_windows_dll target header style)
  cmake_parse_arguments(PARSE_ARGV 3 arg "INSTALL" "DESCRIPTION" "")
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
  set(exports_def ${dir}/${output_name}.def)
  set(msvc_lib ${dir}/${output_name}.lib)
  add_custom_command(
    OUTPUT ${dir}/link.def ${dir}/import.def ${exports_def}
    COMMAND ${CMAKE_COMMAND} -DHEADER=${header} -DSTYLE=${style} -DLIBRARY=${library}
            -DLINK_DEF=${dir}/link.def -DIMPORT_DEF=${dir}/import.def -DEXPORTS_DEF=${exports_def} -P ${generator}
    DEPENDS ${header} ${generator} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/DervoExports.cmake
    COMMENT "Writing the export list of ${library} from ${header}"
    VERBATIM)
  target_sources(${target} PRIVATE ${dir}/link.def)
  set_target_properties(${target} PROPERTIES PREFIX "" DERVO_EXPORTS_DEF ${exports_def}
    DERVO_MSVC_IMPORT_LIBRARY ${msvc_lib})

  # A plain-named DLL is imported by the plain name (-k drops "@N" there),
  # while callers still link to the stdcall symbol Name@N. Run beside the
  # import library, whose name dlltool builds its member and symbol names
  # from: a relative one keeps the build's folder out of them.
  set(kill_at)
  if(style STREQUAL "PLAIN")
    set(kill_at -k)
  endif()
  # The Visual Studio import library binds each stdcall symbol _Name@N to the
  # export's name as it is. llvm-dlltool follows mingw-w64's rules, under
  # which an import by the name "_Name@N" loses its underscore, so the
  # decorated exports are written by lld-link from the .def, as Visual
  # Studio's lib writes them; lld-link would bind the plain ones to "_Name"
  # symbols, so those are written by llvm-dlltool, which keeps "@N" there.
  if(style STREQUAL "DECORATED")
    set(msvc_import_library ${DERVO_LLD_LINK} /nologo /machine:x86 /def:${exports_def} /implib:${msvc_lib})
  else()
    set(msvc_import_library ${DERVO_LLVM_DLLTOOL} -m i386 -k -d ${dir}/import.def -D ${library} -l ${msvc_lib})
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_DLLTOOL} ${kill_at} -d ${dir}/import.def -D ${library} -l $<TARGET_LINKER_FILE_NAME:${target}>
    COMMAND ${msvc_import_library}
    WORKING_DIRECTORY $<TARGET_LINKER_FILE_DIR:${target}>
    VERBATIM)
  if(arg_INSTALL)
    install(FILES ${exports_def} ${msvc_lib} TYPE LIB)
  endif()
endfunction()
