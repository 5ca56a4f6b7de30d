# Installation of the desktop program with its modules, desktop entry and icons, and the Debian
# package (cpack -G DEB in the build directory). zentrova-cli installs itself (src/cli).
if(TARGET zentrova)
  install(TARGETS zentrova RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Language modules and the OEM module, found beside the program at run time.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/strings
          DESTINATION ${ZENTROVA_RESOURCE_INSTALL_DIR}
          FILES_MATCHING PATTERN "*.lang")
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/ZentrovaOem
          DESTINATION ${ZENTROVA_RESOURCE_INSTALL_DIR})
  install(FILES ${PROJECT_SOURCE_DIR}/resources/zentrova.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  foreach(size 16 24 32 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/art/zentrova-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME zentrova.png)
  endforeach()
endif()

set(CPACK_PACKAGE_NAME zentrova)
set(CPACK_PACKAGE_VENDOR "Vostrel Security")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Software authentication token: OATH one-time passwords, challenge responses, signatures")
set(CPACK_PACKAGE_DESCRIPTION
    "Zentrova keeps OATH tokens (HOTP, time-based, OCRA) in a PIN-protected, device-bound store \
and turns them into one-time passwords, challenge responses and signatures. It installs tokens \
from a seed, a descriptor file or an XML-RPC provisioning server. The package holds the Qt \
desktop program zentrova and the command-line tool zentrova-cli.")
set(CPACK_PACKAGE_CONTACT "Zentrova maintainers <maintainers@zentrova.invalid>")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# Opened at run time, so dpkg-shlibdeps does not see them: libcurl (ZENTROVA_CURL_SONAME, opened
# by the XML-RPC transport for Download and Synchronise) and the Qt platform plugins (the window
# itself). Debian names the package of libcurl.so.N libcurlN.
if(NOT ZENTROVA_CURL_SONAME MATCHES "^libcurl\\.so\\.([0-9]+)$")
  message(FATAL_ERROR "No Debian package known for ${ZENTROVA_CURL_SONAME}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl${CMAKE_MATCH_1}, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core, qt6-translations-l10n")
include(CPack)
