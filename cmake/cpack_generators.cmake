# SPDX-License-Identifier: MIT
# Read by CPack for each generator. The .deb installs the programs and the
# component "debian" (compressed manual pages, copyright file, changelog) in
# place of the plain manual pages and licence that the other packages carry.
if(CPACK_GENERATOR STREQUAL "DEB")
  list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 build_dir)
  set(CPACK_INSTALL_CMAKE_PROJECTS "${build_dir};quarn-tools;Unspecified;/"
                                   "${build_dir};quarn-tools;debian;/")
endif()
