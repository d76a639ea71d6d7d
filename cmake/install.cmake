# What `cmake --install` puts under the prefix (GNUInstallDirs): the two
# programs, the tune, the icons, the desktop entry, the AppStream metadata,
# the manual pages, and the licence and changelog in the form the Debian
# package wants. Included from the top CMakeLists.txt once the programs'
# targets (korviltane, korviltane-capture) exist.
include(GNUInstallDirs)

# The release, from the first line of the changelog: "korviltane (1.0.0) ...".
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog KORV_CHANGELOG_TOP LIMIT_COUNT 1)
string(REGEX MATCH "^korviltane \\(([^)]+)\\)" KORV_CHANGELOG_TOP "${KORV_CHANGELOG_TOP}")
set(KORV_VERSION ${CMAKE_MATCH_1})
set(KORV_RELEASE_DATE 2026-12-13) # the changelog entry's date
set(KORV_APP_ID example.korviltane.Korviltane)
set(KORV_HOMEPAGE "https://korviltane.example/" CACHE STRING "The project's web page")
set(KORV_SCREENSHOT_URL "${KORV_HOMEPAGE}screenshot.png" CACHE STRING
    "Where the screenshot installed as share/korviltane/screenshot.png is published")

set(KORV_TUNE_DIR ${CMAKE_INSTALL_DATADIR}/korviltane)
set(KORV_FULL_TUNE_DIR ${CMAKE_INSTALL_FULL_DATADIR}/korviltane)

# The icons and the screenshot: frame 120 of the second part (the two solids
# in the middle), drawn by the capture tool and resampled. A square on the
# 4:3 screen is 240 of the frame's 320 columns by its 200 rows. Without the
# capture tool there is nothing to draw them with, and they are left out.
set(pictures ${CMAKE_BINARY_DIR}/install-files)
set(picture_files)
set(KORV_ICON_SIZES 16 22 24 32 48 64 128 256)
if(KORV_CAPTURE)
  pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
  add_executable(korviltane-icon EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/tools/icon/main.cpp)
  target_link_libraries(korviltane-icon PRIVATE PkgConfig::PNG)
  set(frame ${pictures}/frame/part2-00120.png)
  add_custom_command(OUTPUT ${frame}
    COMMAND korviltane-capture --part 2 --count 121 --frames ${pictures}/frame --only 2:120 > /dev/null
    DEPENDS korviltane-capture
    COMMENT "Drawing the frame for the icons")
  list(APPEND picture_files ${pictures}/screenshot.png)
  add_custom_command(OUTPUT ${pictures}/screenshot.png
    COMMAND korviltane-icon ${frame} 0,0,320,200 ${pictures}/screenshot.png 960x720
    DEPENDS korviltane-icon ${frame})
  foreach(size ${KORV_ICON_SIZES})
    set(icon ${pictures}/${size}x${size}/korviltane.png)
    add_custom_command(OUTPUT ${icon}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${pictures}/${size}x${size}
      COMMAND korviltane-icon ${frame} 40,0,240,200 ${icon} ${size}x${size}
      DEPENDS korviltane-icon ${frame})
    list(APPEND picture_files ${icon})
  endforeach()
endif()

# Manual pages, the changelog: filled in, then compressed without a time
# stamp so that the same sources give the same bytes.
configure_file(${CMAKE_SOURCE_DIR}/packaging/korviltane.desktop.in ${pictures}/korviltane.desktop @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/korviltane.metainfo.xml.in
  ${pictures}/${KORV_APP_ID}.metainfo.xml @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/man/korviltane.6.in ${pictures}/korviltane.6 @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/man/korviltane-capture.1.in ${pictures}/korviltane-capture.1 @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog ${pictures}/changelog COPYONLY)
foreach(doc korviltane.6 korviltane-capture.1 changelog)
  add_custom_command(OUTPUT ${pictures}/${doc}.gz
    COMMAND gzip -9nc ${pictures}/${doc} > ${pictures}/${doc}.gz
    DEPENDS ${pictures}/${doc})
  list(APPEND picture_files ${pictures}/${doc}.gz)
endforeach()

# Made for installing only, not on every build: `cmake --install` (and so
# cpack) builds them first.
add_custom_target(korviltane-install-files DEPENDS ${picture_files})
install(CODE "
  execute_process(COMMAND \"${CMAKE_COMMAND}\" --build \"${CMAKE_BINARY_DIR}\" --target korviltane-install-files
                  RESULT_VARIABLE made)
  if(NOT made EQUAL 0)
    message(FATAL_ERROR \"the icons, the screenshot or the manual pages could not be made\")
  endif()")

install(TARGETS korviltane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/data/korvil.xm DESTINATION ${KORV_TUNE_DIR})
if(KORV_CAPTURE)
  install(TARGETS korviltane-capture RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${pictures}/screenshot.png DESTINATION ${KORV_TUNE_DIR})
  foreach(size ${KORV_ICON_SIZES})
    install(FILES ${pictures}/${size}x${size}/korviltane.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  install(FILES ${pictures}/korviltane-capture.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES ${pictures}/korviltane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${pictures}/${KORV_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${pictures}/korviltane.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${pictures}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
