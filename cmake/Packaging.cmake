# SPDX-License-Identifier: GPL-3.0-or-later
# What `cmake --install` lays out beyond the targets themselves (man pages,
# service units, the sample profile, the page template, licences), and the
# Debian packages CPack makes of it (scripts/package):
#   pictova          the headless program (no Qt Gui), its unit and man page
#   pictova-desktop  the Qt Widgets desktop, its desktop file and icon
#   libnetlume1      libnetlume.so.1
#   libnetlume-dev   headers, netlume.pc, the CMake package Netlume
#   netlume-serve    the server program, its unit and man page
# Each package's dependencies come from dpkg-shlibdeps.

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
pictova_add_man_page(netlume-serve ${PROJECT_SOURCE_DIR}/netlume/serve/dist/netlume-serve.h2m
  1.0.0 netlume-serve)

set(SYSTEMD_UNIT_DIR lib/systemd/system CACHE STRING
  "Where systemd units are installed, relative to the prefix")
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
install(FILES ${PROJECT_SOURCE_DIR}/netlume/serve/dist/netlume-serve.default
  DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/default RENAME netlume-serve COMPONENT netlume-serve)

install(FILES ${PROJECT_SOURCE_DIR}/app/dist/Pictova.CFG
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pictova/examples COMPONENT pictova)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pictova
  COMPONENT pictova)
# The default page template, when the tree has one.
if(EXISTS ${PROJECT_SOURCE_DIR}/app/web/index.template)
  install(FILES ${PROJECT_SOURCE_DIR}/app/web/index.template
    DESTINATION ${CMAKE_INSTALL_DATADIR}/pictova COMPONENT pictova)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pictova)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Pictova developers <pictova@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Webcam still publisher")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps looks up libnetlume.so.1 in the build; the programs' own
# dependency on libnetlume1 is a component dependency.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/netlume)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_COMPONENTS_ALL pictova desktop libnetlume libnetlume-dev netlume-serve)

set(CPACK_DEBIAN_PICTOVA_PACKAGE_NAME pictova)
set(CPACK_DEBIAN_PICTOVA_PACKAGE_SECTION video)
set(CPACK_COMPONENT_PICTOVA_DEPENDS libnetlume)
set(CPACK_DEBIAN_PICTOVA_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/app/dist/postinst)
# Opened at run time, so dpkg-shlibdeps cannot see them.
set(CPACK_DEBIAN_PICTOVA_PACKAGE_DEPENDS "libv4l-0")
set(CPACK_DEBIAN_PICTOVA_PACKAGE_RECOMMENDS "libcurl4, libcanberra0")
set(CPACK_DEBIAN_PICTOVA_PACKAGE_SUGGESTS "pictova-desktop")
set(CPACK_COMPONENT_PICTOVA_DESCRIPTION
  "Webcam still publisher, headless\n Captures, captions, saves, uploads and publishes webcam stills on a timer; runs as a service.")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME pictova-desktop)
set(CPACK_DEBIAN_DESKTOP_PACKAGE_SECTION video)
set(CPACK_COMPONENT_DESKTOP_DEPENDS pictova)
set(CPACK_COMPONENT_DESKTOP_DESCRIPTION
  "Webcam still publisher, Qt desktop program\n The main window, status window and configuration sheets of pictova.")
set(CPACK_DEBIAN_LIBNETLUME_PACKAGE_NAME libnetlume1)
set(CPACK_DEBIAN_LIBNETLUME_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_LIBNETLUME_DESCRIPTION
  "Embeddable HTTP/1.0 server library\n Static files, redirects, directory index, CGI, image maps, status page and access log.")
set(CPACK_DEBIAN_LIBNETLUME-DEV_PACKAGE_NAME libnetlume-dev)
set(CPACK_DEBIAN_LIBNETLUME-DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_LIBNETLUME-DEV_DEPENDS libnetlume)
set(CPACK_COMPONENT_LIBNETLUME-DEV_DESCRIPTION
  "Embeddable HTTP/1.0 server library, development files\n Headers, pkg-config file and CMake package (find_package(Netlume)).")
set(CPACK_DEBIAN_NETLUME-SERVE_PACKAGE_NAME netlume-serve)
set(CPACK_DEBIAN_NETLUME-SERVE_PACKAGE_SECTION httpd)
set(CPACK_COMPONENT_NETLUME-SERVE_DEPENDS libnetlume)
set(CPACK_COMPONENT_NETLUME-SERVE_DESCRIPTION
  "Stand-alone HTTP/1.0 server\n The host program of libnetlume, with a service unit.")
include(CPack)
