# Install rules: the shared library, the public headers with the host-type
# headers they include, a CMake package (tessera::tessera) and a pkg-config file.
include(CMakePackageConfigHelpers)

set(TESSERA_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/tessera CACHE STRING
    "Where the CMake package files of tessera are installed (relative to the prefix)")

# Only the shared libraries join the export set: they are linked from the objects
# of the object libraries but do not link them, so hosts never see those.
install(TARGETS tessera tessera_stream
  EXPORT tesseraTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)

file(GLOB TESSERA_PUBLIC_HEADERS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/tessera/*.h)
install(FILES ${TESSERA_PUBLIC_HEADERS} ${PROJECT_BINARY_DIR}/include/tessera/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tessera COMPONENT development)
# The public headers use the host's time and allocator types.
install(FILES ${PROJECT_SOURCE_DIR}/src/host/corbel/corbel.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/corbel COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/src/host/plinth/plinth.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/plinth COMPONENT development)

install(EXPORT tesseraTargets
  NAMESPACE tessera::
  FILE tesseraTargets.cmake
  DESTINATION ${TESSERA_INSTALL_CMAKEDIR}
  COMPONENT development)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/tesseraConfig.cmake.in
  ${PROJECT_BINARY_DIR}/tesseraConfig.cmake
  INSTALL_DESTINATION ${TESSERA_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tesseraConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tesseraConfig.cmake ${PROJECT_BINARY_DIR}/tesseraConfigVersion.cmake
  DESTINATION ${TESSERA_INSTALL_CMAKEDIR} COMPONENT development)

# pkg-config: every path relative to the file's own folder, so that the staged
# or relocated install reads right whatever prefix cmake --install was given.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(TESSERA_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(TESSERA_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(TESSERA_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH TESSERA_PC_UP "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
  string(REGEX REPLACE "/$" "" TESSERA_PC_UP "${TESSERA_PC_UP}")
  set(TESSERA_PC_PREFIX "\${pcfiledir}/${TESSERA_PC_UP}")
  set(TESSERA_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(TESSERA_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/tessera.pc.in ${PROJECT_BINARY_DIR}/tessera.pc @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/tessera-stream.pc.in ${PROJECT_BINARY_DIR}/tessera-stream.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tessera.pc ${PROJECT_BINARY_DIR}/tessera-stream.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
