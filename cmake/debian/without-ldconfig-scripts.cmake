# Run by cpack once it has made the package (CPACK_POST_BUILD_SCRIPTS). CPack's
# Debian generator gives every package with a library below /usr/lib a postinst
# and a postrm that run ldconfig; ours are private, in /usr/lib/tesk, where
# ldconfig never looks, and Debian wants no such call for them. The package is
# made again without the two scripts, everything else as it was.
find_program(TESK_DPKG_DEB dpkg-deb)
if(NOT TESK_DPKG_DEB)
  message(FATAL_ERROR "dpkg-deb is needed to make the Debian package")
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  set(tree "${package}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND ${TESK_DPKG_DEB} --raw-extract "${package}" "${tree}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb could not take ${package} apart")
  endif()
  foreach(script postinst postrm)
    set(path "${tree}/DEBIAN/${script}")
    if(NOT EXISTS "${path}")
      continue()
    endif()
    # Only the generator's own ldconfig call goes: a script with more in it is
    # somebody's, and stays.
    file(STRINGS "${path}" lines)
    list(FILTER lines EXCLUDE REGEX "^(#!/bin/sh|set -e|if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then|[ \t]*ldconfig|fi|[ \t]*)$")
    if(lines)
      message(FATAL_ERROR "${script} does more than call ldconfig: ${lines}")
    endif()
    file(REMOVE "${path}")
  endforeach()
  execute_process(COMMAND ${TESK_DPKG_DEB} --root-owner-group -Zgzip --build "${tree}" "${package}"
                  OUTPUT_QUIET RESULT_VARIABLE status)
  file(REMOVE_RECURSE "${tree}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-deb could not make ${package} again")
  endif()
endforeach()
