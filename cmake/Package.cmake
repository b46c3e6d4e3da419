# The Debian package, made by CPack from the same install rules as
# `cmake --install`, rooted in /usr:
#   cpack -G DEB --config build/CPackConfig.cmake -B OUTPUT_FOLDER
# Its dependencies come from the libraries the binaries link (dpkg-shlibdeps);
# what tesk loads without linking it is named here.

# The documentation Debian asks of every package, compressed reproducibly.
set(TESK_PACKAGE_DOC ${CMAKE_BINARY_DIR}/package-doc)
add_custom_command(OUTPUT ${TESK_PACKAGE_DOC}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TESK_PACKAGE_DOC}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/cmake/debian/changelog ${TESK_PACKAGE_DOC}/changelog
  COMMAND gzip -9 -n -f ${TESK_PACKAGE_DOC}/changelog
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/debian/changelog
  VERBATIM)
add_custom_target(TeskPackageDoc ALL DEPENDS ${TESK_PACKAGE_DOC}/changelog.gz)
# (Built with tesk, so that installing after building only tesk finds it.)
add_dependencies(tesk TeskPackageDoc)
install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/copyright ${TESK_PACKAGE_DOC}/changelog.gz
  DESTINATION share/doc/tesk)
# What lintian reports that is not so, each with why.
install(FILES ${CMAKE_SOURCE_DIR}/cmake/debian/lintian-overrides DESTINATION share/lintian/overrides RENAME tesk)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tesk)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Quorvane)
set(CPACK_PACKAGE_CONTACT "Quorvane <support@quorvane.com>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "learn songs by ear from your own recordings")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Tesk opens a recording (MP3, M4A, AIFF, WAV or FLAC) and finds its tempo,\n"
  "beats and bars, key, tuning and chords. It shows the song as a scrolling\n"
  "music view with a constant-Q spectrogram and a waveform, plays it slowed\n"
  "down, transposed, looped and with parts isolated, lets you correct chords,\n"
  "markers, regions, notes and bars, prints lead sheets, exports audio and\n"
  "MIDI, and is driven by MIDI controllers and keyboard shortcuts.")
string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.quorvane.com/products/tesk/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CPACK_PACKAGING_INSTALL_PREFIX}/${TESK_INSTALL_LIBDIR})
# Loaded, not linked: Qt's X11 and Wayland platform plugins, the fonts the
# chord drawings name; the General MIDI SoundFont gives the notes a real guitar
# (a generated plucked string stands in without it).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-sil-charis, fonts-noto-core")
# The serial BLAS builds, reached through links (dpkg-shlibdeps names only the
# soname's generic package): the packages that own the links' targets.
get_property(linked GLOBAL PROPERTY TESK_LINKED_SYSTEM_LIBRARIES)
find_program(TESK_DPKG_QUERY dpkg-query)
foreach(library IN LISTS linked)
  if(TESK_DPKG_QUERY)
    execute_process(COMMAND ${TESK_DPKG_QUERY} -S ${library} OUTPUT_VARIABLE owner RESULT_VARIABLE status)
    if(status EQUAL 0 AND owner MATCHES "^([^:,]+)")
      string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${CMAKE_MATCH_1}")
    endif()
  endif()
endforeach()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fluid-soundfont-gm")
# No maintainer scripts: the ones CPack adds call ldconfig, which private
# libraries need not.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/debian/without-ldconfig-scripts.cmake)
include(CPack)
