# `cpack -G DEB` in the build folder: korviltane_VERSION_ARCH.deb from what
# cmake/install.cmake installs. Configure with -DCMAKE_INSTALL_PREFIX=/usr
# (package.sh does), so that the paths written into the desktop entry and
# the manual pages are where the package puts the files.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korviltane)
set(CPACK_PACKAGE_VERSION ${KORV_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_CONTACT "Korviltane maintainers <maintainers@korviltane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "real-time audiovisual demo in four parts, to a tracker tune")
set(CPACK_PACKAGE_DESCRIPTION [=[
Korviltane shows a 320x200 picture with a 256-colour palette, in four
parts, to an XM tracker tune composed for it: a blue-white fire with
glowing blobs, two shaded solids over a sine pattern, a cube with a
portrait on every face, and a plasma with a wireframe star. Each part gives
way to the next when the tune reaches a given song position, so picture and
music stay together on any machine.

The package holds the show program, korviltane, with its tune, a menu
entry and icons, and korviltane-capture, which renders the whole show
offline, bit for bit the same on every run, to PNG frames, a WAV file or an
MP4 video (with ffmpeg).]=])
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # korviltane_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KORV_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SUGGESTS ffmpeg)
# On a Wayland desktop that leaves window decorations to the program (GNOME),
# SDL draws the title bar and borders through libdecor, which needs one of
# its plugins for that; without one the window has none. libdecor only
# recommends a plugin itself, which a system where it is already installed
# may lack.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libdecor-0-plugin-1-cairo | libdecor-0-plugin-1")
# Dependencies from the libraries the programs link (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
