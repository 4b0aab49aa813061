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

# The .pc file finds the prefix from its own place, so the tree can be installed
# under any --prefix and still be found.
file(RELATIVE_PATH DERVO_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${CMAKE_CURRENT_LIST_DIR}/DervoAPI.pc.in ${PROJECT_BINARY_DIR}/DervoAPI.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/DervoAPI.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
