# SPDX-License-Identifier: MIT
# Sourced by the scripts that build (". scripts/quiet.sh" from the top folder).

# Runs a command silently, but shows all it said when it fails.
quiet() {
  if ! output=$("$@" 2>&1); then
    printf '%s\n' "$output" >&2
    return 1
  fi
}
