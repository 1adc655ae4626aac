# The Debian package (./kivo package): CPack's DEB generator over the install rules of
# KivoInstall.cmake, under /usr. The runtime libraries' packages are worked out by
# dpkg-shlibdeps from the program itself, never written by hand.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kivo-hub)
set(CPACK_PACKAGE_VENDOR "KIVO HUB developers")
set(CPACK_PACKAGE_CONTACT "KIVO HUB developers <hub@kivo.example.com>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "companion program for KIVO RGB keyboards")
# Lines of the extended description stay within 80 columns, as Debian asks.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
       "KIVO HUB finds a KIVO keyboard on its USB cable, 2.4 GHz receiver or"
       "Bluetooth LE link and shows its battery. It changes the keyboard's system"
       "options, the keys on the Fn layers and the knob, macros, the lighting (also"
       "following the music played on the computer) and the pictures on its matrix"
       "or LCD screen, and keeps ten profiles per keyboard model."
       "."
       "The package also installs a udev rule that lets the logged-in user open the"
       "keyboards.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # kivo-hub_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.kivo.example.com/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its platform plugin at run time, the download helper loads libcurl only when a
# transfer starts and the program libpulse only when a feature listens to the music, so
# dpkg-shlibdeps sees none of them: without the xcb (and Wayland) plugin package the program
# does not start on a desktop, without libcurl it cannot update, without libpulse0 the lights
# cannot follow the music.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libcurl4, libpulse0")
# Website links open through xdg-open; Wayland sessions want Qt's Wayland plugin; the Chinese
# texts need a CJK font.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, qt6-wayland, fonts-noto-cjk | fonts-wqy-microhei")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/cmake/debian/postinst ${PROJECT_SOURCE_DIR}/cmake/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The package's data folder says it was installed by the package manager (src/update).
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/KivoPackageMarker.cmake)

include(CPack)
