#!/bin/sh
# SPDX-License-Identifier: MIT
# The long crash test of epgindex: a schedule of a few hundred MB whose old
# indexes come from another schedule; epgindex is killed (SIGKILL, SIGTERM,
# SIGINT in turn) at moments spread over a whole run, and after each kill
# both index names must hold the whole old or the whole new index. The test
# suite runs the same test on 24 MB with 45 kills. Then the schedule is cut
# short at as many moments of a run (the suite: 45), and each run must index
# the whole file or the shorter one, or end with the read error and the old
# indexes.
#   scripts/crash-test.sh [MEGABYTES [KILLS]]    default 300 MB, 300 kills
set -eu
cd "$(dirname "$0")/.."
cmake --preset ci >/dev/null
cmake --build build/ci --target epgindex epgindex_publish_test >/dev/null
QUARN_CRASH_MEGABYTES=${1:-300} QUARN_CRASH_KILLS=${2:-300} QUARN_SHRINK_MOMENTS=${2:-300} \
  build/ci/epgindex_publish_test --gtest_filter='EpgindexCrash.*:EpgindexShrink.*'
