# SPDX-License-Identifier: MIT
# Writes, from the declarations of a public header, what a Windows DLL of it
# needs (run at build time: cmake -D... -P GenerateWindowsDefs.cmake):
#   LINK_DEF    the module-definition file the DLL is linked with: it renames
#               each stdcall function (internally Name@N) to its exported name
#   IMPORT_DEF  the one dlltool makes the import library from, for callers
#               that declare the functions with the header
#   EXPORTS_DEF optional: the DLL's exports as Visual Studio's tools read a
#               module-definition file, shipped beside the DLL: each name as
#               the export table holds it ("_Name@N", or "Name")
#   TABLE       optional: DERVO_EXPORT(Name, argumentBytes, "kinds") lines
#               for C++ code that walks every export (see DervoExports.cmake)
# STYLE DECORATED exports "_Name@N" (DervoAPI.dll); PLAIN exports "Name"
# (DervoUSB.dll; its import library is made with dlltool -k).
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/DervoExports.cmake)

dervo_read_exports("${HEADER}" exports)

set(link "LIBRARY ${LIBRARY}\nEXPORTS\n")
set(import "LIBRARY ${LIBRARY}\nEXPORTS\n")
set(exports_def "LIBRARY ${LIBRARY}\nEXPORTS\n")
set(table "// Written from ${HEADER} at build time.\n")
foreach(name bytes kinds IN ZIP_LISTS exports_NAMES exports_BYTES exports_KINDS)
  if(STYLE STREQUAL "DECORATED")
    string(APPEND link "  _${name}@${bytes} = ${name}@${bytes}\n")
    string(APPEND import "  ${name}@${bytes} == _${name}@${bytes}\n")
    string(APPEND exports_def "  _${name}@${bytes}\n")
  elseif(STYLE STREQUAL "PLAIN")
    string(APPEND link "  ${name} = ${name}@${bytes}\n")
    string(APPEND import "  ${name}@${bytes}\n")
    string(APPEND exports_def "  ${name}\n")
  else()
    message(FATAL_ERROR "STYLE must be DECORATED or PLAIN, not \"${STYLE}\"")
  endif()
  string(APPEND table "DERVO_EXPORT(${name}, ${bytes}, \"${kinds}\")\n")
endforeach()

if(DEFINED LINK_DEF)
  file(WRITE "${LINK_DEF}" "${link}")
endif()
if(DEFINED IMPORT_DEF)
  file(WRITE "${IMPORT_DEF}" "${import}")
endif()
if(DEFINED EXPORTS_DEF)
  file(WRITE "${EXPORTS_DEF}" "${exports_def}")
endif()
if(DEFINED TABLE)
  file(WRITE "${TABLE}" "${table}")
endif()
