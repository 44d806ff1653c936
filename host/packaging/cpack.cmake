# Debian package of everything `cmake --install` puts in place. Include from
# the top-level CMakeLists.txt after the subdirectories:
#   include(host/packaging/cpack.cmake)
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "vesko-map")
set(CPACK_PACKAGE_VERSION "0.3.9")
set(CPACK_PACKAGE_VENDOR "Vesko Map")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "A sci-fi war-room map viewer for tabletop play")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Vesko Map developers")
set(CPACK_DEBIAN_PACKAGE_SECTION "games")
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_STRIP_FILES ON)
# Library dependencies found by dpkg-shlibdeps (from dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
include(CPack)
