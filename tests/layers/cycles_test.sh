#!/usr/bin/env bash
# No call loop inside a folder: no file calls into one that calls back into
# it, directly or through others. A file's unit is its name without the
# extension and without the platform's suffix (terminal.h, terminal_posix.cpp
# and terminal_windows.cpp are one unit); a unit that includes another's
# header (from the same folder) calls into it. The units of each folder must
# then be ordered bottom up, which tsort tells; a loop is listed.
#
# Usage: cycles_test.sh SOURCE_DIR
set -euo pipefail
cd "${1:?source directory}"

folders=(console files setup host shell)

unit_of() {
  local name
  name=$(basename "$1")
  name=${name%.*}
  name=${name%_posix}
  name=${name%_windows}
  echo "$name"
}

bad=0
for folder in "${folders[@]}"; do
  pairs=""
  for file in "$folder"/*.cpp "$folder"/*.h; do
    [ -e "$file" ] || continue
    from=$(unit_of "$file")
    pairs+="$from $from"$'\n'
    while IFS= read -r included; do
      [ "$(dirname "$included")" = "$folder" ] || continue
      to=$(unit_of "$included")
      [ "$to" = "$from" ] || pairs+="$from $to"$'\n'
    done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
  done
  if ! loops=$(printf '%s' "$pairs" | tsort 2>&1 >/dev/null) || [ -n "$loops" ]; then
    # tsort names each loop it breaks, a unit a line.
    printf '%s\n' "$loops" | awk -v folder="$folder" '
      /input contains a loop/ { if (loop != "") print folder "/: a loop among " loop; loop = ""; next }
      { sub(/^tsort: /, ""); loop = loop == "" ? $0 : loop ", " $0 }
      END { if (loop != "") print folder "/: a loop among " loop }'
    bad=$((bad + 1))
  else
    echo "$folder/: no loop"
  fi
done
[ "$bad" -eq 0 ]
