#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks that every source and script file starts with the line
# SPDX-License-Identifier: MIT (after the shebang line, if any) in a comment.
# A Buildroot .mk has it below its standard banner and the blank line after it
# (line 7), where Buildroot's check-package wants the banner alone.
#   scripts/spdx.sh          list the files that lack it; exit 1 if any does
#   scripts/spdx.sh --add    put it at the top of each file that lacks it
# Left out: documentation (*.md, LICENSE), example data (examples/), and the
# files whose formats have no comments (*.json, the Debian changelog).
set -eu
cd "$(dirname "$0")/.."
add=no
case ${1:-} in
  --add) add=yes ;;
  "") ;;
  *)
    echo "usage: scripts/spdx.sh [--add]" >&2
    exit 2
    ;;
esac
tag="SPDX-License-Identifier: MIT"

# The comment that carries the tag in FILE's language.
comment() {
  case $1 in
    *.cc | *.h) echo "// $tag" ;;
    *.1.in) echo ".\\\" $tag" ;;
    *) echo "# $tag" ;;
  esac
}

missing=0
for file in $(git ls-files --cached --others --exclude-standard); do
  case $file in
    *.md | LICENSE | examples/* | *.json | packaging/debian/changelog) continue ;;
  esac
  [ -f "$file" ] || continue # deleted but not yet staged
  line=1
  head -n 1 "$file" | grep -q '^#!' && line=2
  case $file in
    *.mk) head -n 1 "$file" | grep -q -x '#\{80\}' && line=7 ;;
  esac
  sed -n "${line}p" "$file" | grep -q -F "$tag" && continue
  if [ $add = no ]; then
    echo "spdx: $file: no \"$tag\" at the top" >&2
    missing=$((missing + 1))
    continue
  fi
  # sed reads backslashes in inserted text as escapes.
  text=$(comment "$file" | sed 's/\\/\\\\/g')
  if [ $line = 7 ]; then
    # Below the banner's blank line, followed by a blank line of its own.
    sed -i "6a\\
$text\\
" "$file"
  elif [ $line = 2 ]; then
    # The escaped newline keeps the shebang line first.
    sed -i "1a\\
$text" "$file"
  elif [ -s "$file" ]; then
    sed -i "1i\\
$text" "$file"
  else
    printf '%s\n' "$text" >"$file"
  fi
  echo "spdx: added to $file"
done
if [ $missing -gt 0 ]; then
  echo "spdx: $missing files lack the licence line (scripts/spdx.sh --add puts it in)" >&2
  exit 1
fi
