# Where an installed copy keeps its pieces, in Debian's places, and the three
# packages made of them:
#   velaris-common  the shipped data (reference books, descriptor, layouts) in /usr/share/velaris
#   velaris         the workstation and velaris-cli, with the libraries they load by name in /usr/lib/velaris
#   velaris-server  the service, its systemd unit and its configuration in /etc/velaris-server
# The programs find the data and the libraries from their own folder
# (../share/velaris, ../lib/velaris), so a build folder works the same way.

set(VELARIS_PRIVATE_LIBDIR lib/velaris)
set(VELARIS_DATADIR share/velaris)

install(TARGETS velaris velaris-cli RUNTIME DESTINATION bin COMPONENT workstation)
install(TARGETS velaris_crc32 velaris_sign LIBRARY DESTINATION ${VELARIS_PRIVATE_LIBDIR} COMPONENT workstation)
install(TARGETS velaris-server RUNTIME DESTINATION bin COMPONENT server)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/ DESTINATION ${VELARIS_DATADIR} COMPONENT common)
# The user manuals, made at build time from docs/manual (tools/manual).
get_property(velaris_manual_pdfs GLOBAL PROPERTY VELARIS_MANUAL_PDFS)
install(FILES ${velaris_manual_pdfs} DESTINATION ${VELARIS_DATADIR} COMPONENT common)

# The desktop: the menu entry and the icon at the usual sizes.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/velaris.desktop DESTINATION share/applications COMPONENT workstation)
# Declaration files (XML with the root registry_document) open in the workstation's payer mode.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/velaris-declaration.xml DESTINATION share/mime/packages
        RENAME velaris.xml COMPONENT workstation)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/icons/velaris.svg DESTINATION share/icons/hicolor/scalable/apps
        COMPONENT workstation)
foreach(size 16 32 48 64 128 256)
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/icons/velaris-${size}.png
            DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME velaris.png COMPONENT workstation)
endforeach()

# Manual pages, compressed as Debian wants them.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(velaris_man_pages velaris.1:workstation velaris-cli.1:workstation velaris-server.8:server)
set(velaris_man_outputs)
foreach(entry ${velaris_man_pages})
    string(REPLACE ":" ";" parts ${entry})
    list(GET parts 0 page)
    list(GET parts 1 component)
    string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${page})
    set(out ${CMAKE_BINARY_DIR}/man/${page}.gz)
    add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
        COMMAND ${GZIP_PROGRAM} -9nc ${CMAKE_SOURCE_DIR}/packaging/man/${page} > ${out}
        DEPENDS ${CMAKE_SOURCE_DIR}/packaging/man/${page}
        VERBATIM)
    list(APPEND velaris_man_outputs ${out})
    install(FILES ${out} DESTINATION share/man/man${section} COMPONENT ${component})
endforeach()
add_custom_target(velaris_man_pages ALL DEPENDS ${velaris_man_outputs})

# The service: its unit (Debian 12 keeps units in /lib), its configuration.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/velaris-server.service DESTINATION /lib/systemd/system COMPONENT server)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/velaris-server.ini DESTINATION /etc/velaris-server COMPONENT server)

# Each package's copyright and changelog.
foreach(package velaris-common velaris velaris-server)
    if(package STREQUAL "velaris-common")
        set(component common)
    elseif(package STREQUAL "velaris")
        set(component workstation)
    else()
        set(component server)
    endif()
    set(changelog ${CMAKE_BINARY_DIR}/packaging/${package}/changelog.gz)
    configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.Debian.in ${CMAKE_BINARY_DIR}/packaging/${package}/changelog.Debian @ONLY)
    add_custom_command(OUTPUT ${changelog}
        COMMAND ${GZIP_PROGRAM} -9nc ${CMAKE_BINARY_DIR}/packaging/${package}/changelog.Debian > ${changelog}
        DEPENDS ${CMAKE_BINARY_DIR}/packaging/${package}/changelog.Debian
        VERBATIM)
    add_custom_target(velaris_changelog_${component} ALL DEPENDS ${changelog})
    install(FILES ${changelog} DESTINATION share/doc/${package} COMPONENT ${component})
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION share/doc/${package} COMPONENT ${component})
endforeach()

# ---------------------------------------------------------------- the packages
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_NAME velaris)
set(CPACK_PACKAGE_VENDOR "Velaris")
set(CPACK_PACKAGE_CONTACT "Velaris developers <velaris@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL common workstation server)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies computed from the binaries by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_COMMON_PACKAGE_NAME velaris-common)
set(CPACK_DEBIAN_COMMON_PACKAGE_ARCHITECTURE all)
set(CPACK_COMPONENT_COMMON_DESCRIPTION "shared data of the import declarations workstation\nReference books, the declaration descriptor, the search definition and\nthe default list layouts of the Velaris workstation and service.")

set(CPACK_DEBIAN_WORKSTATION_PACKAGE_NAME velaris)
set(CPACK_COMPONENT_WORKSTATION_DEPENDS common)
set(CPACK_COMPONENT_WORKSTATION_DESCRIPTION "workstation for applications for the import of goods\nThe tax inspector's workstation for applications for the import of goods\nand payment of indirect taxes, and velaris-cli for the command line.")
# What dpkg-shlibdeps cannot see: the platform plugins Qt loads by name and
# the Russian texts of Qt's own dialogs.
# DejaVu: the print forms embed it; libqrencode: the QR code of the printed declaration.
set(CPACK_DEBIAN_WORKSTATION_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-dejavu-core, qt6-translations-l10n, libqrencode4")
# The payer's declaration is handed to the desktop's mail program through xdg-email.
set(CPACK_DEBIAN_WORKSTATION_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_WORKSTATION_PACKAGE_SECTION utils)

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME velaris-server)
set(CPACK_COMPONENT_SERVER_DEPENDS common)
set(CPACK_COMPONENT_SERVER_DESCRIPTION "service of the import declarations workstations\nThe SOAP service the Velaris workstations talk to, with its storage in\nSQLite or PostgreSQL, run as a hardened systemd service.")
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "libqt6sql6-sqlite, iso-codes")
set(CPACK_DEBIAN_SERVER_PACKAGE_RECOMMENDS "libqt6sql6-psql")
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/server/conffiles
    ${CMAKE_SOURCE_DIR}/packaging/server/postinst
    ${CMAKE_SOURCE_DIR}/packaging/server/prerm
    ${CMAKE_SOURCE_DIR}/packaging/server/postrm)
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
