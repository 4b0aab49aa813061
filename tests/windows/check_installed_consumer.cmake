# SPDX-License-Identifier: MIT
# Installs the build into a fresh folder, checks what a Windows host gets
# there, and builds and runs a C program against it the way a mingw-w64 user
# would, and another the way a Visual Studio user would, with LLVM's MSVC
# target, lld-link and the .lib import libraries
# (cmake -D... -P check_installed_consumer.cmake).
# Inputs: BUILD, PREFIX, CC, EMULATOR, CONSUMER (the C source); for the Visual
# Studio host MSVC_CC (clang), LLD_LINK, LLVM_DLLTOOL, MSVC_HOST (its C
# source) and MSVC_KERNEL32 (the .def of the KERNEL32 functions it calls);
# INSTALLED ON checks a PREFIX already filled (the unpacked Windows archive)
# instead.
cmake_minimum_required(VERSION 3.25)

if(NOT INSTALLED)
  file(REMOVE_RECURSE ${PREFIX})
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} OUTPUT_QUIET RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed")
  endif()
endif()

foreach(file bin/DervoAPI.dll bin/DervoUSB.dll lib/libDervoAPI.dll.a lib/libDervoUSB.dll.a lib/DervoAPI.lib
             lib/DervoUSB.lib lib/DervoAPI.def lib/DervoUSB.def include/DervoAPI.h include/DervoUSB.h
             include/DervoVersion.h)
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

# The Visual Studio host: its own entry point and no C runtime, so nothing but
# the headers, the two .lib files and KERNEL32 goes into it.
set(work ${PREFIX}/visual-studio-host)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
execute_process(COMMAND ${LLVM_DLLTOOL} -m i386 -k -d ${MSVC_KERNEL32} -l ${work}/kernel32.lib RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "llvm-dlltool could not make kernel32.lib from ${MSVC_KERNEL32}")
endif()
execute_process(
  COMMAND ${MSVC_CC} --target=i686-pc-windows-msvc -ffreestanding -std=c89 -Wall -Wextra -pedantic -Werror
          -I${PREFIX}/include -c ${MSVC_HOST} -o ${work}/host.obj
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the Visual Studio host does not compile against the installed headers")
endif()
execute_process(
  COMMAND ${LLD_LINK} /nologo /machine:x86 /subsystem:console /entry:HostMain /nodefaultlib
          /out:${PREFIX}/bin/visual_studio_host.exe ${work}/host.obj ${PREFIX}/lib/DervoAPI.lib
          ${PREFIX}/lib/DervoUSB.lib ${work}/kernel32.lib
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the Visual Studio host does not link against DervoAPI.lib and DervoUSB.lib")
endif()

# Wine starts it in the work folder, where the relative disc file lands.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env DERVO_SIM=sim:host-disc.json ${EMULATOR} ${PREFIX}/bin/visual_studio_host.exe
  WORKING_DIRECTORY ${work}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the Visual Studio host failed (${result})")
endif()
if(NOT EXISTS ${work}/host-disc.json)
  message(FATAL_ERROR "the Visual Studio host left no disc file in ${work}")
endif()
file(READ ${work}/host-disc.json disc)
string(JSON title ERROR_VARIABLE error GET "${disc}" disc title half text)
if(NOT title STREQUAL "Built with Visual Studio")
  message(FATAL_ERROR "the disc file holds the title \"${title}\" ${error}, not the one the host wrote")
endif()
message(STATUS "ok: the Visual Studio host ran, and its title is in the disc file")
