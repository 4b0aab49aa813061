# SPDX-License-Identifier: MIT
# Checks the export and import tables of the two Windows DLLs against the
# declarations of the public headers (cmake -D... -P check_windows_dlls.cmake):
#   - DervoAPI.dll exports exactly "_Name@N" for each function DervoAPI.h
#     declares, and nothing else;
#   - DervoUSB.dll exports exactly the plain names DervoUSB.h declares;
#   - DervoAPI.dll imports from DervoUSB.dll exactly those plain names but the
#     transport's additions (named by DERVO_USB_..._NAME macros), each
#     of them exported by DervoUSB.dll (Wine would load it with one missing
#     and fail only at the call, Windows would refuse to load it);
#   - neither imports anything but KERNEL32, msvcrt (and DervoUSB.dll);
#   - with READOBJ, API_LIB, USB_LIB, API_DEF and USB_DEF: each Visual Studio
#     import library binds "_Name@N" of every function its header declares,
#     and nothing else, to the name the DLL exports, and each .def lists the
#     DLL's export table.
# Inputs: OBJDUMP, INCLUDE (the header folder), API and USB (the two DLLs);
# READOBJ (llvm-readobj), API_LIB, USB_LIB, API_DEF, USB_DEF.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/DervoExports.cmake)

# Failures are gathered in a global property, so that every check reports.
function(fail text)
  message(STATUS "FAIL: ${text}")
  set_property(GLOBAL APPEND PROPERTY failures "${text}")
endfunction()

# Reads `objdump -p` of a DLL into <prefix>_EXPORTS, <prefix>_DLLS (the DLLs
# it imports from) and <prefix>_IMPORTS_<dll> (the names imported from each).
function(read_tables dll prefix)
  execute_process(COMMAND ${OBJDUMP} -p ${dll} OUTPUT_VARIABLE text RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${dll} failed")
  endif()
  # Square brackets and semicolons would upset CMake's lists.
  string(REPLACE "[" "<" text "${text}")
  string(REPLACE "]" ">" text "${text}")
  string(REPLACE ";" "," text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(section "")
  set(exports)
  set(dlls)
  foreach(line IN LISTS lines)
    if(line MATCHES "^<Ordinal/Name Pointer> Table")
      set(section exports)
    elseif(line MATCHES "^[ \t]*DLL Name: (.+)$")
      set(section imports)
      set(current "${CMAKE_MATCH_1}")
      list(APPEND dlls "${current}")
      set(imports_${current})
    elseif(line MATCHES "^[ \t]*$")
      set(section "")
    elseif(section STREQUAL "exports" AND line MATCHES "^[ \t]*<[ 0-9]+> (.+)$")
      list(APPEND exports "${CMAKE_MATCH_1}")
    elseif(section STREQUAL "imports" AND line MATCHES "^[ \t]*[0-9a-f]+[ \t]+[0-9]+[ \t]+(.+)$")
      list(APPEND imports_${current} "${CMAKE_MATCH_1}")
    elseif(section STREQUAL "imports" AND line MATCHES "^[ \t]*[0-9a-f]+[ \t]+[0-9]+[ \t]*$")
      list(APPEND imports_${current} "<by ordinal>")
    endif()
  endforeach()
  set(${prefix}_EXPORTS "${exports}" PARENT_SCOPE)
  set(${prefix}_DLLS "${dlls}" PARENT_SCOPE)
  foreach(name IN LISTS dlls)
    set(${prefix}_IMPORTS_${name} "${imports_${name}}" PARENT_SCOPE)
  endforeach()
endfunction()

function(compare what expected actual)
  list(SORT expected)
  list(SORT actual)
  list(LENGTH expected count)
  if(expected STREQUAL actual)
    message(STATUS "ok: ${what} (${count})")
    return()
  endif()
  set(missing ${expected})
  set(extra ${actual})
  if(actual)
    list(REMOVE_ITEM missing ${actual})
  endif()
  if(expected)
    list(REMOVE_ITEM extra ${expected})
  endif()
  fail("${what}\n  missing: ${missing}\n  unexpected: ${extra}")
endfunction()

# Which runtime DLLs a module may import: names compare without case, as the
# loader compares them.
function(check_runtime what dlls allowed)
  foreach(dll IN LISTS dlls)
    string(TOLOWER "${dll}" lower)
    if(NOT lower IN_LIST allowed)
      fail("${what} imports from ${dll}")
    endif()
  endforeach()
  message(STATUS "checked: ${what} imports from ${dlls}")
endfunction()

dervo_read_exports(${INCLUDE}/DervoAPI.h api)
dervo_read_exports(${INCLUDE}/DervoUSB.h usb)
set(decorated)
foreach(name bytes IN ZIP_LISTS api_NAMES api_BYTES)
  list(APPEND decorated "_${name}@${bytes}")
endforeach()

read_tables(${API} dll_api)
read_tables(${USB} dll_usb)

compare("DervoAPI.dll exports the decorated names of DervoAPI.h" "${decorated}" "${dll_api_EXPORTS}")
compare("DervoUSB.dll exports the plain names of DervoUSB.h" "${usb_NAMES}" "${dll_usb_EXPORTS}")

if(NOT "DervoUSB.dll" IN_LIST dll_api_DLLS)
  fail("DervoAPI.dll does not import from DervoUSB.dll")
endif()
# The transport's additions are looked up at run time, never imported.
file(STRINGS ${INCLUDE}/DervoUSB.h addition_lines REGEX "^#define DERVO_USB_[A-Z_]+_NAME \"[A-Za-z0-9_]+\"")
set(imported ${usb_NAMES})
foreach(line IN LISTS addition_lines)
  string(REGEX REPLACE ".*\"([A-Za-z0-9_]+)\".*" "\\1" addition "${line}")
  list(REMOVE_ITEM imported "${addition}")
endforeach()
compare("DervoAPI.dll imports the plain transport names from DervoUSB.dll" "${imported}"
        "${dll_api_IMPORTS_DervoUSB.dll}")
foreach(name IN LISTS dll_api_IMPORTS_DervoUSB.dll)
  if(NOT name IN_LIST dll_usb_EXPORTS)
    fail("DervoAPI.dll imports ${name}, which DervoUSB.dll does not export")
  endif()
endforeach()

check_runtime("DervoAPI.dll" "${dll_api_DLLS}" "kernel32.dll;msvcrt.dll;dervousb.dll")
check_runtime("DervoUSB.dll" "${dll_usb_DLLS}" "kernel32.dll;msvcrt.dll")

# The members of an import library for Visual Studio, "symbol -> name" each:
# the name is the one the loader looks up, as the member's name type derives
# it from the symbol.
function(read_import_library library out)
  execute_process(COMMAND ${READOBJ} --coff-imports ${library} OUTPUT_VARIABLE text RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${READOBJ} --coff-imports ${library} failed")
  endif()
  string(REPLACE ";" "," text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(members)
  set(type "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^Name type: (.+)$")
      set(type "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^Symbol: (.+)$" AND NOT line MATCHES "^Symbol: __imp_")
      string(REGEX REPLACE "^Symbol: " "" symbol "${line}")
      set(name "${symbol}")
      if(type STREQUAL "noprefix" OR type STREQUAL "undecorate")
        string(REGEX REPLACE "^[?@_]" "" name "${name}")
      endif()
      if(type STREQUAL "undecorate")
        string(REGEX REPLACE "@.*" "" name "${name}")
      elseif(NOT type MATCHES "^(name|noprefix)$")
        set(name "<name type ${type}>")
      endif()
      list(APPEND members "${symbol} -> ${name}")
    endif()
  endforeach()
  set(${out} "${members}" PARENT_SCOPE)
endfunction()

# The names after EXPORTS in a module-definition file.
function(read_def def out)
  file(STRINGS ${def} lines)
  set(names)
  set(in_exports OFF)
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "EXPORTS")
      set(in_exports ON)
    elseif(in_exports AND NOT line STREQUAL "" AND NOT line MATCHES "^;")
      list(APPEND names "${line}")
    endif()
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

if(READOBJ)
  set(api_members)
  foreach(name bytes IN ZIP_LISTS api_NAMES api_BYTES)
    list(APPEND api_members "_${name}@${bytes} -> _${name}@${bytes}")
  endforeach()
  set(usb_members)
  foreach(name bytes IN ZIP_LISTS usb_NAMES usb_BYTES)
    list(APPEND usb_members "_${name}@${bytes} -> ${name}")
  endforeach()
  read_import_library(${API_LIB} lib_api)
  read_import_library(${USB_LIB} lib_usb)
  compare("DervoAPI.lib binds each \"_Name@N\" of DervoAPI.h to the decorated export" "${api_members}"
          "${lib_api}")
  compare("DervoUSB.lib binds each \"_Name@N\" of DervoUSB.h to the plain export" "${usb_members}" "${lib_usb}")
  read_def(${API_DEF} def_api)
  read_def(${USB_DEF} def_usb)
  compare("DervoAPI.def lists the export table of DervoAPI.dll" "${dll_api_EXPORTS}" "${def_api}")
  compare("DervoUSB.def lists the export table of DervoUSB.dll" "${dll_usb_EXPORTS}" "${def_usb}")
endif()

get_property(failures GLOBAL PROPERTY failures)
list(LENGTH failures count)
if(count GREATER 0)
  message(FATAL_ERROR "${count} check(s) of the DLL tables failed")
endif()
