# SPDX-License-Identifier: MIT
# Installs the build into a fresh folder, checks what a Windows host gets
# there, and builds and runs a C program against it the way a mingw-w64 user
# would (cmake -D... -P check_installed_consumer.cmake).
# Inputs: BUILD, PREFIX, CC, EMULATOR, CONSUMER (the C source); INSTALLED ON
# checks a PREFIX already filled (the unpacked Windows archive) instead.
cmake_minimum_required(VERSION 3.25)

if(NOT INSTALLED)
  file(REMOVE_RECURSE ${PREFIX})
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} OUTPUT_QUIET RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed")
  endif()
endif()

foreach(file bin/DervoAPI.dll bin/DervoUSB.dll lib/libDervoAPI.dll.a lib/libDervoUSB.dll.a include/DervoAPI.h
             include/DervoUSB.h include/DervoVersion.h)
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

execute_process(
  COMMAND ${CC} -std=c99 -Wall -Wextra -Werror -I${PREFIX}/include ${CONSUMER} -o ${PREFIX}/bin/consumer.exe
          ${PREFIX}/lib/libDervoAPI.dll.a ${PREFIX}/lib/libDervoUSB.dll.a
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the consumer does not build against the installed headers and import libraries")
endif()

execute_process(COMMAND ${EMULATOR} ${PREFIX}/bin/consumer.exe RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the consumer failed (${result})")
endif()
