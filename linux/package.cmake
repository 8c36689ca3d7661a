# The Debian package: `cmake --build build --target deb` makes
# build/zorv_<version>_amd64.deb with CPack. Its dependencies are computed from
# the binary by dpkg-shlibdeps (Debian package dpkg-dev).

set(ZORV_MAINTAINER "ZORV developers <zorv@example.org>" CACHE STRING
    "Maintainer of the Debian package, as Name <address>")

# The texts the package adds to the program: the manual page compressed as
# Debian wants it (gzip -9n: no name, no time inside), the copyright file and
# the changelog.
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright ${CMAKE_BINARY_DIR}/copyright @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/zorv.1.gz ${CMAKE_BINARY_DIR}/changelog.gz
  COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/zorv.1 > ${CMAKE_BINARY_DIR}/zorv.1.gz
  COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/changelog > ${CMAKE_BINARY_DIR}/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/zorv.1 ${CMAKE_BINARY_DIR}/changelog
  COMMENT "Compressing the manual page and the changelog")
add_custom_target(zorv_texts DEPENDS ${CMAKE_BINARY_DIR}/zorv.1.gz
                  ${CMAKE_BINARY_DIR}/changelog.gz)
# Built with the program, so that `cmake --install` finds them.
add_dependencies(zorv zorv_texts)

install(TARGETS zorv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/zorv.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/copyright ${CMAKE_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zorv)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zorv)
set(CPACK_PACKAGE_VERSION ${ZORV_VERSION})
set(CPACK_PACKAGE_CONTACT ${ZORV_MAINTAINER})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
    GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tar archives onto FAT disks, long names kept for 4DOS")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "\
ZORV lists and extracts tar archives (also compressed with gzip, bzip2, xz
or zstd) without ever turning an archive name into a file name: every file
becomes NNNNNNNN.FIC, every directory NNNNNNNN.DIR, and each long name goes
into the directory's descript.ion file, where the 4DOS command interpreter
and Windows file managers show it beside the short name.

So any archive unpacks onto a plain FAT disk or into an emulator's drive,
safely, whatever its names. The same tool exists as ZORV.COM for DOS and
ZORV.EXE for Windows.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Only what the install rules above give: the package never builds the tests,
# ZORV.COM or ZORV.EXE.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)

add_custom_target(deb
  COMMAND ${CMAKE_CPACK_COMMAND} -G DEB --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  DEPENDS zorv
  COMMENT "Packing zorv_${ZORV_VERSION}_amd64.deb")
