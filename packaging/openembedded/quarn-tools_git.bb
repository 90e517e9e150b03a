# SPDX-License-Identifier: MIT
SUMMARY = "Settings, storage path and schedule index tools of the quarn EPG add-on"
DESCRIPTION = "confdump prints the quarn add-on's settings and the input definitions \
of its enabled slots as KEY=value lines; storedir prints the storage directory that \
settings of the older layout select; epgindex turns a schedule text file into a \
channel index and an event index."
HOMEPAGE = "https://quarn.example.org/quarn-tools"
SECTION = "utils"
LICENSE = "MIT"
LIC_FILES_CHKSUM = "file://LICENSE;md5=e6dc06140f66c7ae4969458d3d91689a"

SRC_URI = "git://quarn.example.org/quarn-tools.git;protocol=https;branch=main"
# A commit of the main branch, named by its hash so that parsing needs no
# network; the package version gets the hash appended. README.md says how a
# release moves it on.
PV = "1.0.0+git"
SRCREV = "91d9909b0e36e3f5c2bd3de2f5e3ed8f2ba5bbf3"

inherit cmake

EXTRA_OECMAKE = "-DBUILD_TESTING=OFF"

# The programs with their licence, and the manual pages in ${PN}-doc.
FILES:${PN} = "${bindir}/confdump ${bindir}/storedir ${bindir}/epgindex \
               ${docdir}/${BPN}/LICENSE"
FILES:${PN}-doc = "${mandir}/man1/confdump.1* ${mandir}/man1/storedir.1* \
                   ${mandir}/man1/epgindex.1*"
