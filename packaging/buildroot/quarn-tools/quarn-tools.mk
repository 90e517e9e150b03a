# SPDX-License-Identifier: MIT
################################################################################
#
# quarn-tools
#
################################################################################

QUARN_TOOLS_VERSION = v1.0.0
QUARN_TOOLS_SITE = https://quarn.example.org/quarn-tools.git
QUARN_TOOLS_SITE_METHOD = git
QUARN_TOOLS_LICENSE = MIT
QUARN_TOOLS_LICENSE_FILES = LICENSE
# Buildroot makes the archive from the release tag; the tag, not a hash, names it.
BR_NO_CHECK_HASH_FOR += $(QUARN_TOOLS_SOURCE)

# Buildroot's own options (BR2_SSP_*, BR2_RELRO_*, BR2_FORTIFY_SOURCE_*) decide
# the hardening; a toolchain without shared libraries gets static programs.
QUARN_TOOLS_CONF_OPTS = -DQUARN_HARDENING=OFF
ifeq ($(BR2_STATIC_LIBS),y)
QUARN_TOOLS_CONF_OPTS += -DQUARN_STATIC=ON
endif

$(eval $(cmake-package))
