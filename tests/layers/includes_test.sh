#!/usr/bin/env bash
# Every include of the program's own headers goes down the layers or stays
# in its folder: console, files, setup, host, shell (the menu and the
# entry), from the bottom up.
#
# Usage: includes_test.sh SOURCE_DIR
set -euo pipefail
cd "${1:?source directory}"

layers=(console files setup host shell)
rank_of() {
  local i
  for i in "${!layers[@]}"; do
    if [ "${layers[$i]}" = "$1" ]; then
      echo "$i"
      return
    fi
  done
  echo -1
}

# The folder of a header as an include names it: "host/x.h" is in host.
folder_of_include() {
  local dir
  dir=$(dirname "$1")
  echo "$dir"
}

bad=0
checked=0
for folder in "${layers[@]}"; do
  own=$(rank_of "$folder")
  for file in "$folder"/*.cpp "$folder"/*.h; do
    [ -e "$file" ] || continue
    while IFS= read -r included; do
      target=$(folder_of_include "$included")
      rank=$(rank_of "$target")
      checked=$((checked + 1))
      if [ "$rank" -lt 0 ]; then
        echo "$file includes $included, which is in no layer"
        bad=$((bad + 1))
      elif [ "$rank" -gt "$own" ]; then
        echo "$file ($folder) includes $included ($target), a layer above it"
        bad=$((bad + 1))
      fi
    done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
  done
done
echo "$checked includes checked, $bad going up the layers"
[ "$bad" -eq 0 ]
