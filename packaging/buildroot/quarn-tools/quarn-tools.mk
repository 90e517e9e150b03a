################################################################################
#
# quarn-tools
#
################################################################################

# SPDX-License-Identifier: MIT

# A commit of the main branch; README.md says how a release moves it on.
QUARN_TOOLS_VERSION = 91d9909b0e36e3f5c2bd3de2f5e3ed8f2ba5bbf3
QUARN_TOOLS_SITE = https://quarn.example.org/quarn-tools.git
QUARN_TOOLS_SITE_METHOD = git
QUARN_TOOLS_LICENSE = MIT
QUARN_TOOLS_LICENSE_FILES = LICENSE

# Buildroot's own options (BR2_SSP_*, BR2_RELRO_*, BR2_FORTIFY_SOURCE_*) decide
# the hardening; a toolchain without shared libraries gets static programs.
QUARN_TOOLS_CONF_OPTS = -DQUARN_HARDENING=OFF
ifeq ($(BR2_STATIC_LIBS),y)
QUARN_TOOLS_CONF_OPTS += -DQUARN_STATIC=ON
endif

$(eval $(cmake-package))
