# Installation of the desktop program with its modules, desktop entry, metainfo and icons, the
# documentation files, and the Debian package (cpack -G DEB in the build directory).
# zentrova-cli installs itself (src/cli), zentrova-qr.so (src/qr), zentrova-tpm.so (src/store),
# zentrova-http.so (src/xmlrpc), zentrova-crypto.so (src/transfer) and zentrova-keyring.so
# (src/app) too.
set(ZENTROVA_DOC_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/doc/zentrova)
set(zentrova_metainfo invalid.zentrova.Zentrova.metainfo.xml)
if(TARGET zentrova)
  install(TARGETS zentrova RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Language modules and the OEM module, found relative to the program at run time.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/strings
          DESTINATION ${ZENTROVA_RESOURCE_INSTALL_DIR}
          FILES_MATCHING PATTERN "*.lang")
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/ZentrovaOem
          DESTINATION ${ZENTROVA_RESOURCE_INSTALL_DIR})
  install(FILES ${PROJECT_SOURCE_DIR}/resources/zentrova.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/${zentrova_metainfo}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  foreach(size 16 24 32 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/art/zentrova-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME zentrova.png)
  endforeach()
endif()

# The Debian revision of the package; the changelog's latest entry names the same version.
set(ZENTROVA_DEBIAN_RELEASE 1)
set(ZENTROVA_DEBIAN_VERSION ${PROJECT_VERSION}-${ZENTROVA_DEBIAN_RELEASE})

# Manual pages and the changelog, compressed as Debian wants them: gzip -9, without a name or
# time stamp, so that the same sources give the same files.
set(zentrova_packaging_dir ${PROJECT_BINARY_DIR}/packaging)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in
               ${zentrova_packaging_dir}/changelog.Debian @ONLY)
set(zentrova_compressed)
set(zentrova_manual_pages zentrova-cli.1)
if(TARGET zentrova)
  list(APPEND zentrova_manual_pages zentrova.1)
endif()
foreach(input IN ITEMS ${zentrova_manual_pages} changelog.Debian)
  if(input STREQUAL "changelog.Debian")
    set(source ${zentrova_packaging_dir}/${input})
  else()
    set(source ${PROJECT_SOURCE_DIR}/resources/${input})
  endif()
  add_custom_command(OUTPUT ${zentrova_packaging_dir}/${input}.gz
    COMMAND gzip -9 -n -c ${source} > ${zentrova_packaging_dir}/${input}.gz
    DEPENDS ${source} VERBATIM)
  list(APPEND zentrova_compressed ${zentrova_packaging_dir}/${input}.gz)
endforeach()
add_custom_target(zentrova_packaging_files ALL DEPENDS ${zentrova_compressed})
foreach(page IN LISTS zentrova_manual_pages)
  install(FILES ${zentrova_packaging_dir}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
install(FILES ${zentrova_packaging_dir}/changelog.Debian.gz
              ${PROJECT_SOURCE_DIR}/packaging/debian/copyright
        DESTINATION ${ZENTROVA_DOC_INSTALL_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME zentrova)

set(CPACK_PACKAGE_NAME zentrova)
set(CPACK_PACKAGE_VENDOR "Vostrel Security")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "software authentication token for OATH one-time passwords")
# One line per line of the extended description (Debian wants them under 80 characters).
set(CPACK_PACKAGE_DESCRIPTION
    "Zentrova keeps OATH tokens (HOTP, time-based, OCRA) in a PIN-protected,
device-bound encrypted store and turns them into one-time passwords,
challenge responses and signatures. It installs tokens from a seed, a
descriptor file, otpauth:// links and QR codes, or an XML-RPC provisioning
server.

The package holds the Qt desktop program zentrova and the command-line tool
zentrova-cli.")
set(CPACK_PACKAGE_CONTACT "Zentrova maintainers <maintainers@zentrova.invalid>")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ZENTROVA_DEBIAN_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps names the libraries every program and module (zentrova-*.so) is linked with.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# The control files 0644 (and scripts 0755), whatever the umask of the build.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Opened at run time, so dpkg-shlibdeps does not see them: libxml2 (ZENTROVA_XML2_SONAME, opened by
# the XML importers) and the Qt platform plugins (the window itself). Debian names the package of
# libxml2.so.2 libxml2. (libcurl and libcrypto are linked into zentrova-http.so and
# zentrova-crypto.so, where dpkg-shlibdeps sees them.)
if(NOT ZENTROVA_XML2_SONAME STREQUAL "libxml2.so.2")
  message(FATAL_ERROR "No Debian package known for ${ZENTROVA_XML2_SONAME}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "libxml2, qt6-qpa-plugins")
# ca-certificates: the authorities that HTTPS provisioning servers are checked against.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates, fonts-dejavu-core, qt6-translations-l10n")
include(CPack)
