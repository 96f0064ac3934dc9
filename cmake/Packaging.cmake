# SPDX-License-Identifier: GPL-3.0-or-later
# What `cmake --install` lays out beyond the targets themselves (man pages,
# service units, the sample profile, the page template), in one
# install component per Debian package (debian/rules, scripts/package):
#   pictova          the headless program (no Qt Gui), its unit and man page
#   desktop          pictova-desktop: the Qt Widgets desktop, its desktop file and icon
#   libnetlume       libnetlume1: libnetlume.so.1
#   libnetlume-dev   headers, netlume.pc, the CMake package Netlume
#   netlume-serve    the server program, its unit, defaults and placeholder page

# Man pages from each program's --help (the one source of the options) and
# a page of further sections beside it.
find_program(HELP2MAN help2man)
set(PICTOVA_MAN_DIR ${PROJECT_BINARY_DIR}/man)
function(pictova_add_man_page target include version component)
  if(NOT HELP2MAN)
    message(STATUS "help2man not found: no man page for ${target}")
    return()
  endif()
  set(page ${PICTOVA_MAN_DIR}/${target}.1)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PICTOVA_MAN_DIR}
    COMMAND ${HELP2MAN} --no-info --section=1 --version-string=${version}
      --include=${include} --output=${page} $<TARGET_FILE:${target}>
    DEPENDS ${target} ${include}
    COMMENT "Man page ${target}(1)" VERBATIM)
  add_custom_target(${target}-man ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endfunction()
pictova_add_man_page(pictova ${PROJECT_SOURCE_DIR}/app/dist/pictova.h2m
  ${PROJECT_VERSION} pictova)
# pictova(1) describes the desktop program too.
file(WRITE ${PICTOVA_MAN_DIR}/pictova-desktop.1 ".so man1/pictova.1\n")
install(FILES ${PICTOVA_MAN_DIR}/pictova-desktop.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
  COMPONENT desktop)
pictova_add_man_page(netlume-serve ${PROJECT_SOURCE_DIR}/netlume/serve/dist/netlume-serve.h2m
  1.0.0 netlume-serve)

set(SYSTEMD_UNIT_DIR lib/systemd/system CACHE STRING
  "Where systemd units are installed: relative to the prefix, or absolute")
configure_file(${PROJECT_SOURCE_DIR}/app/dist/pictova@.service
  ${PROJECT_BINARY_DIR}/dist/pictova@.service @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/netlume/serve/dist/netlume-serve.service
  ${PROJECT_BINARY_DIR}/dist/netlume-serve.service @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/dist/pictova@.service
  DESTINATION ${SYSTEMD_UNIT_DIR} COMPONENT pictova)
install(FILES ${PROJECT_SOURCE_DIR}/app/dist/pictova.sysusers
  DESTINATION lib/sysusers.d RENAME pictova.conf COMPONENT pictova)
install(FILES ${PROJECT_BINARY_DIR}/dist/netlume-serve.service
  DESTINATION ${SYSTEMD_UNIT_DIR} COMPONENT netlume-serve)
# The default root is the package's placeholder page.
set(NETLUME_SERVE_HTML_DIR ${CMAKE_INSTALL_FULL_DATADIR}/netlume-serve/html)
configure_file(${PROJECT_SOURCE_DIR}/netlume/serve/dist/netlume-serve.default.in
  ${PROJECT_BINARY_DIR}/dist/netlume-serve.default @ONLY)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/netlume/serve/dist/html/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/netlume-serve/html COMPONENT netlume-serve)
install(FILES ${PROJECT_BINARY_DIR}/dist/netlume-serve.default
  DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/default RENAME netlume-serve COMPONENT netlume-serve)

install(FILES ${PROJECT_SOURCE_DIR}/app/dist/Pictova.CFG
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pictova/examples COMPONENT pictova)
# The default page template, when the tree has one.
if(EXISTS ${PROJECT_SOURCE_DIR}/app/web/index.template)
  install(FILES ${PROJECT_SOURCE_DIR}/app/web/index.template
    DESTINATION ${CMAKE_INSTALL_DATADIR}/pictova COMPONENT pictova)
endif()

