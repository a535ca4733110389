# What `cmake --install` puts under the prefix, and the Debian package that
# `cpack -G DEB` makes of it:
#
#   bin/Quorvel                                  the program
#   bin/quorvel-cli                              its command line
#   lib/quorvel/libzip32.so                      its archive library (a private
#                                                library, found as ../lib/quorvel)
#   lib/quorvel/quorvel-verify                   its archive reader (a private
#                                                program, found the same way)
#   lib/quorvel/libquorvel_smb.so                its SMB destination (a module
#                                                loaded when first used, found
#                                                the same way)
#   share/applications/quorvel.desktop           the menu entry
#   share/icons/hicolor/*/apps/quorvel.{svg,png} the icon
#   lib/systemd/user/quorvel-backup.{service,timer}
#                                                the user units that run
#                                                `quorvel-cli backup` on a schedule
#
# The build's RPATH is dropped at install: every library the programs link is
# a system library. An installed copy keeps its settings in
# $XDG_CONFIG_HOME/Quorvel when its folder is read-only (platform/app_paths.h).

include(GNUInstallDirs)

install(TARGETS Quorvel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET quorvel-cli)
  install(TARGETS quorvel-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(TARGETS zip32 LIBRARY DESTINATION lib/quorvel)
install(TARGETS quorvel-verify RUNTIME DESTINATION lib/quorvel)
install(TARGETS quorvel_smb LIBRARY DESTINATION lib/quorvel)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/quorvel.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

set(QUORVEL_ICONS ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/icons/quorvel.svg
        DESTINATION ${QUORVEL_ICONS}/scalable/apps)
install(FILES ${CMAKE_SOURCE_DIR}/app/pictures/quorvel.png DESTINATION ${QUORVEL_ICONS}/64x64/apps)
foreach(size 48 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/icons/quorvel-${size}.png
          DESTINATION ${QUORVEL_ICONS}/${size}x${size}/apps RENAME quorvel.png)
endforeach()

# The service's ExecStart names the installed bin folder, which is known only
# at install time: `cmake --install --prefix DIR` and cpack (prefix /usr,
# staged through DESTDIR) each give their own. So the unit is configured then,
# into a folder of the build of that destination's own (several installs of
# one build may run at once: the install tests do), removed once installed.
set(QUORVEL_UNIT_DIR lib/systemd/user)
if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
  set(unit_bindir "${CMAKE_INSTALL_BINDIR}")
else()
  set(unit_bindir "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}")
endif()
install(CODE "
  set(QUORVEL_INSTALL_FULL_BINDIR \"${unit_bindir}\")
  string(MD5 unit_key \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  set(unit_dir \"${CMAKE_BINARY_DIR}/packaging/systemd/\${unit_key}\")
  configure_file(\"${CMAKE_SOURCE_DIR}/packaging/systemd/quorvel-backup.service.in\"
                 \"\${unit_dir}/quorvel-backup.service\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${QUORVEL_UNIT_DIR}\" TYPE FILE
       FILES \"\${unit_dir}/quorvel-backup.service\")
  file(REMOVE_RECURSE \"\${unit_dir}\")
")
install(FILES ${CMAKE_SOURCE_DIR}/packaging/systemd/quorvel-backup.timer
        DESTINATION ${QUORVEL_UNIT_DIR})

# What running the program needs, and no test nor benchmark: scripts/run.sh
# builds only this.
add_custom_target(quorvel_programs)
add_dependencies(quorvel_programs Quorvel zip32 quorvel-verify quorvel_smb)
if(TARGET quorvel-cli)
  add_dependencies(quorvel_programs quorvel-cli)
endif()

set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VENDOR "Quorvel Backup")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop backup utility: ZIP archives on demand or on a schedule")
set(CPACK_PACKAGE_DESCRIPTION
    "Quorvel Backup packs the folders and files of its source list into one ZIP\n"
    "archive in a primary folder, on demand or at up to four times of day, copies\n"
    "it to a secondary folder and sends it to a remote folder: an FTP, FTPS or SFTP\n"
    "server, a WebDAV folder (Nextcloud, ownCloud and others), S3-compatible object\n"
    "storage (AWS, Backblaze B2, Wasabi, MinIO, Ceph) or an SMB share.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quorvel Backup developers <quorvel@example.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# What the program loads or reads at run time without linking it: Qt's
# platform plugins, the fonts its layout is measured for, Qt's own
# Portuguese texts, and libsecret, which QtKeychain loads to reach the
# keyring. cmake/deb_depends.cmake adds the linked libraries' packages, found
# by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, fonts-liberation2, fonts-crosextra-carlito, qt6-translations-l10n, \
libsecret-1-0")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/deb_depends.cmake)

include(CPack)
