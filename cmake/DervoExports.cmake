# SPDX-License-Identifier: MIT
# The one list of exports: the declarations of a public header. Every place
# that needs the list (the module-definition files, the import libraries, the
# checks of the export tables, the tests that call every export) reads it from
# the header through this function, so it grows with the header.
#
# dervo_read_exports(<header> <prefix>) sets, in the caller's scope:
#   <prefix>_NAMES  the declared function names, in the header's order
#   <prefix>_BYTES  the argument bytes of each (4 per argument), same order
#   <prefix>_KINDS  a letter per argument of each: h DeviceHandle, p pointer,
#                   i integer ("-" for none)
# Every argument is 32 bits wide; a declaration with any other argument type,
# or one the pattern does not understand, stops the build.
function(dervo_read_exports header prefix)
  file(READ "${header}" text)
  # Comments may mention names; only code counts.
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" " " text "${text}")
  string(REGEX REPLACE "//[^\n]*" " " text "${text}")

  string(REGEX MATCHALL "\nDERVO(_USB)?_API[ \t]" starts "\n${text}")
  list(LENGTH starts expected)

  string(REGEX REPLACE "[ \t\r\n]+" " " flat "${text}")
  string(REGEX MATCHALL "DERVO(_USB)?_API [A-Za-z0-9_ *]+ DERVO_CALL [A-Za-z0-9_]+ ?\\([^)]*\\)" declarations "${flat}")

  set(names)
  set(bytes)
  set(kinds)
  foreach(declaration IN LISTS declarations)
    string(REGEX REPLACE ".* DERVO_CALL ([A-Za-z0-9_]+) ?\\(.*" "\\1" name "${declaration}")
    string(REGEX REPLACE ".*\\(([^)]*)\\)" "\\1" parameters "${declaration}")
    string(STRIP "${parameters}" parameters)
    set(count 0)
    set(letters "")
    if(NOT parameters STREQUAL "" AND NOT parameters STREQUAL "void")
      string(REPLACE "," ";" parameter_list "${parameters}")
      foreach(parameter IN LISTS parameter_list)
        string(STRIP "${parameter}" parameter)
        if(parameter MATCHES "[*[]")
          string(APPEND letters "p")
        elseif(parameter MATCHES "^DeviceHandle( |$)")
          string(APPEND letters "h")
        elseif(parameter MATCHES "^(const )?(uint32_t|int32_t)( |$)")
          string(APPEND letters "i")
        else()
          message(FATAL_ERROR "${header}: ${name}: argument \"${parameter}\" is not 32 bits wide")
        endif()
        math(EXPR count "${count} + 1")
      endforeach()
    endif()
    if(letters STREQUAL "")
      set(letters "-")
    endif()
    math(EXPR argument_bytes "${count} * 4")
    list(APPEND names "${name}")
    list(APPEND bytes "${argument_bytes}")
    list(APPEND kinds "${letters}")
  endforeach()

  list(LENGTH names found)
  if(NOT found EQUAL expected)
    message(FATAL_ERROR "${header}: ${expected} declarations begin with the export macro, "
                        "but ${found} read as \"MACRO type DERVO_CALL Name(arguments);\"")
  endif()
  set(${prefix}_NAMES "${names}" PARENT_SCOPE)
  set(${prefix}_BYTES "${bytes}" PARENT_SCOPE)
  set(${prefix}_KINDS "${kinds}" PARENT_SCOPE)
endfunction()

# dervo_export_table(<header> <output>)
# Writes DERVO_EXPORT(Name, argumentBytes, "kinds") lines for the header's
# functions to <output> at build time, for code that walks every export.
function(dervo_export_table header output)
  set(generator ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/GenerateWindowsDefs.cmake)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DHEADER=${header} -DSTYLE=DECORATED -DTABLE=${output} -P ${generator}
    DEPENDS ${header} ${generator} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/DervoExports.cmake
    COMMENT "Writing the table of exports of ${header}"
    VERBATIM)
endfunction()
