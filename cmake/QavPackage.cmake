# The Debian package "qavcfg", made by CPack from the install rules (scripts/package.sh builds
# it). The programs carry the install folders in them (QAV_DATA_INSTALL_DIR, ...), so the
# package's prefix is the configured CMAKE_INSTALL_PREFIX: configure with /usr for a package.

set(QAV_PACKAGE_MAINTAINER "QavCfg developers <qavcfg@example.org>"
    CACHE STRING "Maintainer named in the Debian package and its changelog")
set(QAV_PACKAGE_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/qavcfg)
set(QAV_PACKAGE_BUILD_DIR ${CMAKE_BINARY_DIR}/packaging)

# Files made by CPack or dpkg keep their modes whatever the umask of the build.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

configure_file(${CMAKE_SOURCE_DIR}/packaging/postinst.in ${QAV_PACKAGE_BUILD_DIR}/postinst
               @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${QAV_PACKAGE_BUILD_DIR}/changelog
               @ONLY)
# Debian wants the changelog compressed, without a name or time stamp in it.
add_custom_command(
  OUTPUT ${QAV_PACKAGE_BUILD_DIR}/changelog.gz
  COMMAND gzip -9nkf ${QAV_PACKAGE_BUILD_DIR}/changelog
  DEPENDS ${QAV_PACKAGE_BUILD_DIR}/changelog
  COMMENT "Compressing the package changelog"
  VERBATIM)
add_custom_target(qav_package_docs ALL DEPENDS ${QAV_PACKAGE_BUILD_DIR}/changelog.gz)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${QAV_PACKAGE_BUILD_DIR}/changelog.gz
        DESTINATION ${QAV_PACKAGE_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qavcfg)
set(CPACK_PACKAGE_VENDOR "QavCfg developers")
set(CPACK_PACKAGE_CONTACT "${QAV_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configuration tool for serial-to-network device modules")
set(CPACK_PACKAGE_DESCRIPTION
    "QavCfg finds serial-to-network device modules (serial device servers and CAN
gateways) on the local network with a UDP search, reads and writes their
settings with AT commands in a parameter grid driven by a SQLite command
database, configures a module over its serial port, upgrades firmware over
BOOTP and TFTP and logs every exchange.

The package holds the window qavcfg, the command-line program qavcfg-cli for
scripts and headless use, and the module simulator qavsim, which plays modules
on loopback addresses so that everything can be tried without hardware.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries the programs link are found by dpkg-shlibdeps. Qt's SQLite driver is loaded at run
# time, which it cannot see; the platform plug-ins come with libqt6gui6.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite")
# setcap for the capabilities (see packaging/postinst.in); a font for the Chinese captions.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libcap2-bin, fonts-wqy-microhei | fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${QAV_PACKAGE_BUILD_DIR}/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
