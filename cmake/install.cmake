# Installs the program, the static libraries, the headers (with the generated
# build_info.h) and a CMake package, so another project writes
#   find_package(Stormreach 0.1 CONFIG REQUIRED)
#   target_link_libraries(app PRIVATE Stormreach::stormreach)
# The package is relocatable: every path in it is relative to the prefix.
include(CMakePackageConfigHelpers)

set(STORMREACH_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Stormreach)

install(TARGETS stormreach RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ${stormreach_layers} sr_everything EXPORT StormreachTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/src/
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/stormreach
        FILES_MATCHING PATTERN "*.h")
install(FILES ${PROJECT_BINARY_DIR}/generated/build_info.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/stormreach)
install(EXPORT StormreachTargets NAMESPACE Stormreach:: DESTINATION ${STORMREACH_CMAKE_DIR})

# What the layers link must be found again in the caller's project.
set(STORMREACH_NEEDS_LAPACK ${LAPACK_FOUND})
set(STORMREACH_NEEDS_OPENMP ${OpenMP_CXX_FOUND})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/StormreachConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/StormreachConfig.cmake
                              INSTALL_DESTINATION ${STORMREACH_CMAKE_DIR})
# 0.x: a new minor version may change the library's calls.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/StormreachConfigVersion.cmake
                                 VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/StormreachConfig.cmake
              ${PROJECT_BINARY_DIR}/StormreachConfigVersion.cmake
        DESTINATION ${STORMREACH_CMAKE_DIR})
