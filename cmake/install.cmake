# SPDX-License-Identifier: MIT
# The packages through which host developers find what `cmake --install` puts
# in place (both libraries and both headers, installed where they are built):
# a CMake package, find_package(DervoAPI), and a pkg-config file, DervoAPI.pc.
include(CMakePackageConfigHelpers)

set(DERVO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/DervoAPI)
install(EXPORT DervoAPITargets NAMESPACE DervoAPI:: DESTINATION ${DERVO_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/DervoAPIConfig.cmake.in
  ${PROJECT_BINARY_DIR}/DervoAPIConfig.cmake INSTALL_DESTINATION ${DERVO_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/DervoAPIConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/DervoAPIConfig.cmake ${PROJECT_BINARY_DIR}/DervoAPIConfigVersion.cmake
  DESTINATION ${DERVO_CMAKE_DIR})

# The .pc file is written for the prefix given when installing (cmake
# --install --prefix DIR), so the tree can be installed under any prefix and
# still be found, with flags that name the folders themselves.
set(DERVO_PC_OUTPUT ${PROJECT_BINARY_DIR}/DervoAPI.pc)
install(CODE "
  set(DERVO_PC_TEMPLATE [[${CMAKE_CURRENT_LIST_DIR}/DervoAPI.pc.in]])
  set(DERVO_PC_OUTPUT [[${DERVO_PC_OUTPUT}]])
  set(PROJECT_VERSION [[${PROJECT_VERSION}]])
  set(DERVO_PC_LIBDIR_SETTING [[${CMAKE_INSTALL_LIBDIR}]])
  set(DERVO_PC_INCLUDEDIR_SETTING [[${CMAKE_INSTALL_INCLUDEDIR}]])
  include([[${CMAKE_CURRENT_LIST_DIR}/WritePkgConfig.cmake]])
")
install(FILES ${DERVO_PC_OUTPUT} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
