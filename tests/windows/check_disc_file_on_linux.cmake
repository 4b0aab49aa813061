# SPDX-License-Identifier: MIT
# Disc files are alike on Windows and Linux (cmake -D... -P check_disc_file_on_linux.cmake):
# runs the Windows test that edits a disc file through the DLLs under Wine,
# with the copy of the file it leaves in FOLDER, then the native CHECK on it,
# which reads and saves it on Linux and makes the same edits there.
# Inputs: EMULATOR, PROGRAM (dervo_dll_tests.exe), CHECK, FOLDER.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${FOLDER})
file(MAKE_DIRECTORY ${FOLDER})
# Wine starts the program in FOLDER, so the relative name lands there.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env DERVO_DISC_FILE_COPY=windows-disc.json
          ${EMULATOR} ${PROGRAM} --gtest_filter=SimulatedRecorder.EditsLeaveADiscFileThatSavesAlike
  WORKING_DIRECTORY ${FOLDER}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the edits under Wine failed (${result})")
endif()
if(NOT EXISTS ${FOLDER}/windows-disc.json)
  message(FATAL_ERROR "the test under Wine left no disc file in ${FOLDER}")
endif()

execute_process(COMMAND ${CHECK} ${FOLDER}/windows-disc.json RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the disc file from Windows is not the one Linux reads and writes (${result})")
endif()
