#!/usr/bin/env bash
# The floors of src/: a folder includes only its own files and folders on
# lower floors. Prints every include that breaks the order and exits 1.
set -euo pipefail
src="${1:-$(dirname "$0")/../src}"

# net/ stands beside core/, above the devices: the printer listing writes its
# messages the way every command does (devices/messages.hpp). Nothing below
# reaches it but through the network module's entry table (ports/netentries.hpp).
# printerapp/ is a program of its own on top: its text jobs fill the job
# request (print/) as the print command does, and nothing of the other
# programs reaches it.
declare -A floor=(
  [ports]=1 [devices]=2 [net]=3 [core]=3 [text]=4 [editor]=4 [print]=5
  [dialogs]=6 [shell]=7 [terminal]=8 [window]=8 [preview]=8 [icu]=8 [modules]=9 [app]=9 [printerapp]=10
)

bad=0
while IFS= read -r -d '' file; do
  rel="${file#"$src"/}"
  from="${rel%%/*}"
  if [[ -z "${floor[$from]:-}" ]]; then
    echo "$rel: folder '$from' has no floor"
    bad=1
    continue
  fi
  while IFS=: read -r line to; do
    [[ "$to" == "$from" ]] && continue
    if [[ -z "${floor[$to]:-}" ]]; then
      echo "$rel:$line: includes '$to/', which has no floor"
      bad=1
    elif (( floor[$to] >= floor[$from] )); then
      echo "$rel:$line: $from (floor ${floor[$from]}) includes $to (floor ${floor[$to]})"
      bad=1
    fi
  done < <(grep -n -o '^#include "[^"/]*/' "$file" | sed 's/#include "//; s/\/$//')
done < <(find "$src" -name '*.[ch]pp' -print0)

if (( bad )); then exit 1; fi
echo "src/: every include goes to a lower floor"
