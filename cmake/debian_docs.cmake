# SPDX-License-Identifier: MIT
# Installs what the .deb carries in place of the plain manual pages and licence:
# the pages compressed, a copyright file made from LICENSE and the changelog, as
# Debian's policy wants them. Runs at install time for the component "debian"
# (CMakeLists.txt sets SOURCE_DIR, BUILD_DIR, PROGRAMS, BINDIR, MANDIR, DOCDIR
# and STRIP); needs gzip.
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
find_program(GZIP gzip REQUIRED)

# Compressed the Debian way: best ratio, no name or time stamp in the header.
function(install_gzipped source destination)
  get_filename_component(dir ${destination} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  execute_process(COMMAND ${GZIP} -9n -c ${source} OUTPUT_FILE ${destination}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${source} failed")
  endif()
  message(STATUS "Installing: ${destination}")
endfunction()

foreach(program IN LISTS PROGRAMS)
  install_gzipped(${BUILD_DIR}/man/${program}.1 ${root}/${MANDIR}/man1/${program}.1.gz)
  # A stripped program keeps no compiler notes either, as dh_strip leaves it.
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND ${STRIP} --remove-section=.comment --remove-section=.note
                            ${root}/${BINDIR}/${program} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${STRIP} ${program} failed")
    endif()
  endif()
endforeach()
install_gzipped(${SOURCE_DIR}/packaging/debian/changelog ${root}/${DOCDIR}/changelog.gz)

# The copyright file in Debian's machine-readable form; Debian calls the MIT
# licence "Expat". LICENSE gives the copyright line and the licence text.
file(STRINGS ${SOURCE_DIR}/LICENSE holder REGEX "^Copyright \\(c\\) " LIMIT_COUNT 1)
string(REGEX REPLACE "^Copyright \\(c\\) " "" holder "${holder}")
file(READ ${SOURCE_DIR}/LICENSE licence)
string(REGEX REPLACE "^.*\nCopyright \\(c\\) [^\n]*\n\n" "" licence "${licence}")
string(STRIP "${licence}" licence)
string(REGEX REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REGEX REPLACE "\n" "\n " licence "${licence}")
file(WRITE ${root}/${DOCDIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: quarn-tools
Source: ${HOMEPAGE}

Files: *
Copyright: ${holder}
License: Expat
 ${licence}
")
message(STATUS "Installing: ${root}/${DOCDIR}/copyright")
