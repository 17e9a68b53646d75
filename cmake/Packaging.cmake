# What a system install adds to the module and the programs: manual pages and
# bash completion made from the commands' own --help texts, the desktop entry
# of the Initialize GPS dialog with its icons, the systemd units of
# `vexa serve`; and the Debian package of everything installed
# (`cpack -G DEB`, from a build configured with --preset package, whose
# prefix is /usr).

# Manual pages and completion, written from the built program at build time so
# that they say what its --help says.
# The sanitizer builds leave them to the plain one: their program reports at exit.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_FOUND AND TARGET vexa AND NOT VEXA_SANITIZE)
  set(VEXA_MAN_DIR ${PROJECT_BINARY_DIR}/man/man1)
  set(VEXA_COMPLETION_FILE ${PROJECT_BINARY_DIR}/completion/vexa)
  add_custom_command(
    OUTPUT ${VEXA_MAN_DIR}/vexa.1 ${VEXA_COMPLETION_FILE}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/docs/man/help2roff.py
            --vexa $<TARGET_FILE:vexa> --version ${PROJECT_VERSION}
            --man-dir ${VEXA_MAN_DIR} --completion ${VEXA_COMPLETION_FILE}
    DEPENDS vexa ${PROJECT_SOURCE_DIR}/docs/man/help2roff.py
    COMMENT "Writing the manual pages and the bash completion from vexa's --help")
  add_custom_target(vexa_man ALL DEPENDS ${VEXA_MAN_DIR}/vexa.1 ${VEXA_COMPLETION_FILE})
  install(DIRECTORY ${VEXA_MAN_DIR}/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${VEXA_COMPLETION_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
else()
  message(STATUS "Python 3 not found: no manual pages or bash completion")
endif()

if(VEXA_BUILD_GUI)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/vexa-init.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  foreach(size 16 32)
    install(FILES ${PROJECT_SOURCE_DIR}/control/module/images/icon-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME vexa.png)
  endforeach()

  # Beside the distribution's units for /usr, and in /usr/local/lib/systemd/system
  # (also on systemd's path) for the default prefix.
  set(VEXA_SYSTEMD_UNIT_DIR lib/systemd/system)
  set(VEXA_SERVICE_STATE_DIR /var/lib/vexa)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/systemd/vexa.service.in ${PROJECT_BINARY_DIR}/systemd/vexa.service @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/systemd/vexa.socket ${PROJECT_BINARY_DIR}/systemd/vexa.socket COPYONLY)
  install(FILES ${PROJECT_BINARY_DIR}/systemd/vexa.service ${PROJECT_BINARY_DIR}/systemd/vexa.socket
          DESTINATION ${VEXA_SYSTEMD_UNIT_DIR})
endif()

# One package, headers included: they are four small files of the control's
# host interface, and the CMake and pkg-config files beside them would be
# useless without them; a -dev package would only split a few kilobytes off.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vexa)
set(CPACK_PACKAGE_VENDOR "VEXA")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "VEXA maintainers <maintainers@vexa.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "GPS receiver control for mapping programs, with gpsd-protocol server")
set(CPACK_PACKAGE_DESCRIPTION "VEXA connects a host application to a GPS receiver on a serial port:
a worker thread decodes NMEA sentences, Garmin binary packets and Rockwell
binary messages for eight receiver types, and the host polls position,
elevation, speed, heading, time and fix status, records and plays logs, and
moves waypoints and routes.
This package holds the control's shared library with its headers, CMake and
pkg-config files; the vexa command (tracking, the Initialize GPS and Monitor
dialogs, a receiver simulator, a server of gpsd's JSON protocol started by
systemd's socket); the Qt Positioning and Qt Designer plugins; help pages,
manual pages and bash completion.")
# What the binaries were built to find (the module's path is compiled in).
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The designer plugin links the module of this same package: its folder in
# the staging tree, where dpkg-shlibdeps runs.
string(REGEX REPLACE "^/" "" _vexa_staged_libdir ${CMAKE_INSTALL_FULL_LIBDIR})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${_vexa_staged_libdir})
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gpsd-clients, qt6-tools-dev-tools")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/debian/postinst
    ${PROJECT_SOURCE_DIR}/packaging/debian/prerm
    ${PROJECT_SOURCE_DIR}/packaging/debian/postrm
    ${PROJECT_SOURCE_DIR}/packaging/debian/triggers)
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(STATUS "Packages of this build install under ${CMAKE_INSTALL_PREFIX}; "
                 "configure with --preset package for a Debian package into /usr")
endif()
include(CPack)
