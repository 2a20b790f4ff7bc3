# Installing and packaging. The program reads ERP.INI from the folder of its own executable, so it goes
# into one folder of its own (REMETRON_INSTALL_DIR, the ERP's folder) rather than being spread over bin/
# and etc/. A link on the PATH points at it; the program resolves the link to find its folder.
include(GNUInstallDirs)

set(REMETRON_INSTALL_DIR "/opt/erp" CACHE PATH "Folder the program and its ERP.INI live in (absolute)")
# The folder is written into the desktop entries' Exec and Path keys and into a shell script: keep it to
# characters that none of them has to quote.
if(NOT REMETRON_INSTALL_DIR MATCHES "^/[A-Za-z0-9_.+-][A-Za-z0-9_./+-]*$")
  message(FATAL_ERROR "REMETRON_INSTALL_DIR must be an absolute path of letters, digits and _./+- "
    "(got '${REMETRON_INSTALL_DIR}')")
endif()
string(REGEX REPLACE "/+$" "" REMETRON_INSTALL_DIR_CLEAN "${REMETRON_INSTALL_DIR}")

install(TARGETS remetron RUNTIME DESTINATION ${REMETRON_INSTALL_DIR_CLEAN} COMPONENT program)
# Installed stripped, as a distribution would: the debugging symbols stay in the build tree.
if(CMAKE_STRIP)
  install(CODE "
    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded --remove-section=.comment --remove-section=.note
      \"\$ENV{DESTDIR}${REMETRON_INSTALL_DIR_CLEAN}/remetron\" RESULT_VARIABLE stripped)
    if(NOT stripped EQUAL 0)
      message(FATAL_ERROR \"Could not strip \$ENV{DESTDIR}${REMETRON_INSTALL_DIR_CLEAN}/remetron\")
    endif()
  " COMPONENT program)
endif()
install(FILES packaging/ERP.INI.sample DESTINATION ${REMETRON_INSTALL_DIR_CLEAN} COMPONENT program)

# A first ERP.INI from the sample, never over an existing one: it holds the user's settings. Owner-only,
# since it will hold the mail password. A package leaves this to its maintainer script (see
# CPackOptions.cmake): a file in the package would be deleted with it.
install(CODE "
  set(ini \"\$ENV{DESTDIR}${REMETRON_INSTALL_DIR_CLEAN}/ERP.INI\")
  if(NOT \"\$ENV{REMETRON_PACKAGING}\" STREQUAL \"\")
    message(STATUS \"Not packaged (the package's postinst makes it): \${ini}\")
  elseif(EXISTS \"\${ini}\" OR IS_SYMLINK \"\${ini}\")
    message(STATUS \"Keeping: \${ini}\")
  else()
    message(STATUS \"Installing: \${ini}\")
    file(COPY_FILE \"${PROJECT_SOURCE_DIR}/packaging/ERP.INI.sample\" \"\${ini}\")
    file(CHMOD \"\${ini}\" PERMISSIONS OWNER_READ OWNER_WRITE)
  endif()
" COMPONENT program)

# The command on the PATH: <prefix>/bin/remetron, so /usr/local/bin for a plain install and /usr/bin in
# the package (CPACK_PACKAGING_INSTALL_PREFIX). The prefix is read at install time, so that
# `cmake --install --prefix` is honoured.
install(CODE "
  set(command \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/remetron\")
  set(link \"\$ENV{DESTDIR}\${command}\")
  message(STATUS \"Installing: \${link} -> ${REMETRON_INSTALL_DIR_CLEAN}/remetron\")
  get_filename_component(bindir \"\${link}\" DIRECTORY)
  file(MAKE_DIRECTORY \"\${bindir}\")
  file(CREATE_LINK \"${REMETRON_INSTALL_DIR_CLEAN}/remetron\" \"\${link}\" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${command}\")
" COMPONENT program)

# The manual page and the changelog compressed as Debian wants them: gzip -9n, no name or time stamp in
# the file, so that two builds give the same bytes.
set(REMETRON_MANPAGE_GZ ${PROJECT_BINARY_DIR}/packaging/remetron.1.gz)
set(REMETRON_MANPAGE_PT_BR_GZ ${PROJECT_BINARY_DIR}/packaging/pt_BR/remetron.1.gz)
set(REMETRON_CHANGELOG ${PROJECT_BINARY_DIR}/packaging/debian/changelog)
set(REMETRON_CHANGELOG_GZ ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
configure_file(packaging/debian/changelog.in ${REMETRON_CHANGELOG} @ONLY)
add_custom_command(OUTPUT ${REMETRON_MANPAGE_GZ}
  COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/docs/remetron.1 > ${REMETRON_MANPAGE_GZ}
  DEPENDS docs/remetron.1 VERBATIM)
# The Brazilian Portuguese manual page, where man(1) looks for a pt_BR locale.
add_custom_command(OUTPUT ${REMETRON_MANPAGE_PT_BR_GZ}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging/pt_BR
  COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/docs/remetron.pt_BR.1 > ${REMETRON_MANPAGE_PT_BR_GZ}
  DEPENDS docs/remetron.pt_BR.1 VERBATIM)
add_custom_command(OUTPUT ${REMETRON_CHANGELOG_GZ}
  COMMAND gzip -9n -c ${REMETRON_CHANGELOG} > ${REMETRON_CHANGELOG_GZ}
  DEPENDS ${REMETRON_CHANGELOG} VERBATIM)
add_custom_target(compressed_docs ALL DEPENDS ${REMETRON_MANPAGE_GZ} ${REMETRON_MANPAGE_PT_BR_GZ}
  ${REMETRON_CHANGELOG_GZ})
install(FILES ${REMETRON_MANPAGE_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
install(FILES ${REMETRON_MANPAGE_PT_BR_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/pt_BR/man1 COMPONENT program)
install(FILES ${REMETRON_CHANGELOG_GZ} packaging/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT program)

# The translations as a file too, for the distribution's and a translator's tools (lconvert reads it).
# The program itself reads the copy built into it, so that no missing or older file can take the
# Portuguese from a box.
install(FILES ${REMETRON_QM_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/remetron/translations
  COMPONENT program)

install(FILES packaging/remetron.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  COMPONENT program)
# The AppStream id in reverse-DNS form, which the desktop entry's file name repeats.
set(REMETRON_APP_ID invalid.remetron.remetron)
configure_file(packaging/remetron.metainfo.xml.in
  ${PROJECT_BINARY_DIR}/packaging/${REMETRON_APP_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/${REMETRON_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT program)
# lintian's dir-or-file-in-opt, on purpose: the program belongs in the ERP's folder (see above).
install(FILES packaging/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
  RENAME remetron COMPONENT program)

configure_file(packaging/remetron.desktop.in ${PROJECT_BINARY_DIR}/packaging/${REMETRON_APP_ID}.desktop @ONLY)
configure_file(packaging/remetron-autostart.desktop.in ${PROJECT_BINARY_DIR}/packaging/autostart/remetron.desktop
  @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/${REMETRON_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT program)
# Running at every login is each user's choice, and only the user who owns ERP.INI can run it: the entry
# is not put into /etc/xdg/autostart, which would start it for everyone, but beside the program's other
# data, for a user to copy into ~/.config/autostart (docs/operations.md).
install(FILES ${PROJECT_BINARY_DIR}/packaging/autostart/remetron.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/remetron/autostart COMPONENT program)
# The route without a session: a systemd user service that runs --unattended and its daily timer, off
# until a user enables the timer (docs/operations.md says when to choose it over the login entry).
configure_file(packaging/remetron.service.in ${PROJECT_BINARY_DIR}/packaging/systemd/remetron.service @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/systemd/remetron.service packaging/remetron.timer
  DESTINATION lib/systemd/user COMPONENT program)
install(FILES README.md docs/operations.md docs/operations.pt_BR.md docs/glossary.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
  COMPONENT program)

# The Debian package: cpack -G DEB in the build folder.
set(CPACK_PACKAGE_NAME remetron)
set(CPACK_PACKAGE_VENDOR "Remetron developers")
set(CPACK_PACKAGE_CONTACT "Remetron developers <dev@remetron.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Review reminder letters for an ERP's customers")
# Lines of at most 80 characters, as lintian wants them.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Once a day, e-mails the ERP's customers whose equipment is due
for its periodic review, records the reminder in the ERP's agenda and marks
their service orders. The program and its settings file ERP.INI live in
${REMETRON_INSTALL_DIR_CLEAN}.")
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# What the program uses at run time without linking it: the mail servers' certificates are checked
# against the system's CAs, the letter and the window need the fonts that stand in for the ERP's, and
# QtKeychain opens libsecret itself to reach the Secret Service that keeps the OAuth 2.0 tokens.
# The libraries it links (libssl3 among them) come from dpkg-shlibdeps (dpkg-dev), with their minimum
# versions; without it, from this list. Only what the program needs at run time: no build or test tool.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ca-certificates, fonts-dejavu-core, fonts-liberation2, libsecret-1-0")
find_program(REMETRON_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(REMETRON_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  string(PREPEND CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6core6, libqt6dbus6, libqt6gui6, libqt6network6, libqt6widgets6, libmariadb3, libssl3, libqt6keychain1, ")
endif()
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/CPackOptions.cmake)
foreach(script preinst postinst postrm)
  configure_file(packaging/debian/${script}.in ${PROJECT_BINARY_DIR}/packaging/debian/${script} @ONLY)
  list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/packaging/debian/${script})
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
