# SPDX-License-Identifier: MIT
# Checks that the recipes in packaging/ still describe the sources: the md5 of
# the licence in the OpenEmbedded recipe, its sha256 in the Buildroot hash file,
# and the version everywhere. Run: cmake -DSOURCE_DIR=... -DVERSION=...
# [-DLICENSE=another licence file] -P this
if(NOT LICENSE)
  set(LICENSE ${SOURCE_DIR}/LICENSE)
endif()
file(MD5 ${LICENSE} md5)
file(SHA256 ${LICENSE} sha256)
string(REPLACE "." "\\." version "${VERSION}")
set(recipe packaging/openembedded/quarn-tools_${VERSION}.bb)
set(buildroot packaging/buildroot/quarn-tools)
set(problems "")

# The first line of FILE that matches REGEX, or "" (missing files included).
function(first_line out file regex)
  set(line "")
  if(EXISTS ${SOURCE_DIR}/${file})
    file(STRINGS ${SOURCE_DIR}/${file} line REGEX "${regex}" LIMIT_COUNT 1)
    string(REPLACE "\\;" ";" line "${line}")
  endif()
  set(${out} "${line}" PARENT_SCOPE)
endfunction()

first_line(line ${recipe} "^LIC_FILES_CHKSUM *=")
if(NOT line MATCHES "\"file://LICENSE;md5=${md5}\"$")
  list(APPEND problems "${recipe}: the md5 in LIC_FILES_CHKSUM is not ${md5}")
endif()
first_line(line ${buildroot}/quarn-tools.hash "LICENSE$")
if(NOT line MATCHES "^sha256  ${sha256}  LICENSE$")
  list(APPEND problems "${buildroot}/quarn-tools.hash: LICENSE's sha256 is not ${sha256}")
endif()
first_line(line ${buildroot}/quarn-tools.mk "^QUARN_TOOLS_VERSION ")
if(NOT line MATCHES "^QUARN_TOOLS_VERSION = v${version}$")
  list(APPEND problems "${buildroot}/quarn-tools.mk: QUARN_TOOLS_VERSION is not v${VERSION}")
endif()
first_line(line packaging/debian/changelog "^quarn-tools ")
if(NOT line MATCHES "^quarn-tools \\(${version}\\) ")
  list(APPEND problems "packaging/debian/changelog: the latest entry is not ${VERSION}")
endif()

if(problems)
  foreach(problem IN LISTS problems)
    message(NOTICE "${problem}")
  endforeach()
  message(FATAL_ERROR "The recipes in packaging/ are out of date")
endif()
message(STATUS "recipes: LICENSE md5 ${md5}, sha256 ${sha256}, version ${VERSION}")
