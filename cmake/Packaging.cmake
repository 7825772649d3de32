# Installation and the Debian package. `cmake --install` lays the game out as a
# Debian system does (prefix /usr for the package):
#   games/lumiwen                      the program
#   share/games/lumiwen/               the game data (assets/)
#   share/applications/, share/metainfo/, share/icons/hicolor/, share/man/man6/,
#   share/doc/lumiwen/                 desktop entry, AppStream data, icons, manual, copyright
# and CPack turns that into a .deb (scripts/package). The program finds its data
# from its own location (<prefix>/games -> <prefix>/share/games/lumiwen).

# The version (`lumiwen --version`) and the build tree, where the source
# folder's assets are a fallback, are defined on the layers that read them
# (CMakeLists.txt: lumiwen_app, lumiwen_platform_data).

set(LUMIWEN_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(LUMIWEN_APP_ID com.lumiwen.Lumiwen)

install(TARGETS lumiwen RUNTIME DESTINATION games)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/assets/ DESTINATION share/games/lumiwen)
install(FILES ${LUMIWEN_PACKAGING_DIR}/${LUMIWEN_APP_ID}.desktop DESTINATION share/applications)

configure_file(${LUMIWEN_PACKAGING_DIR}/${LUMIWEN_APP_ID}.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/packaging/${LUMIWEN_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${LUMIWEN_APP_ID}.metainfo.xml DESTINATION share/metainfo)

install(FILES ${LUMIWEN_PACKAGING_DIR}/icons/lumiwen.svg DESTINATION share/icons/hicolor/scalable/apps)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${LUMIWEN_PACKAGING_DIR}/icons/lumiwen-${size}.png
          DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME lumiwen.png)
endforeach()

# The manual page and the changelog go in compressed, as Debian policy asks
# (gzip -n: no name or time stamp, so the package is reproducible).
configure_file(${LUMIWEN_PACKAGING_DIR}/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/packaging/lumiwen.6.gz ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9nc ${LUMIWEN_PACKAGING_DIR}/lumiwen.6 > ${CMAKE_BINARY_DIR}/packaging/lumiwen.6.gz
  COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${LUMIWEN_PACKAGING_DIR}/lumiwen.6 ${CMAKE_BINARY_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(lumiwen_package_docs ALL
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/lumiwen.6.gz ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/packaging/lumiwen.6.gz DESTINATION share/man/man6)
install(FILES ${LUMIWEN_PACKAGING_DIR}/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        DESTINATION share/doc/lumiwen)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumiwen)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Lumiwen Studio")
set(CPACK_PACKAGE_CONTACT "Lumiwen Studio <dev@lumiwen.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "one-stroke physics puzzle game")
set(CPACK_PACKAGE_DESCRIPTION
    "In each level a girl is in danger: draw one line, and when you lift your\n"
    "finger it becomes a solid body that falls and collides. Knock out the\n"
    "thugs, shield the girl, and keep her safe until everything comes to rest.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://lumiwen.com/")
# Libraries from dpkg-shlibdeps; the font is read by path, so it is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)
include(CPack)
