#!/usr/bin/env bash
# Renders each manual page as the Windows zip's text manual
# (cmake/ManToText.cmake) and checks that no line is wider than 80 columns,
# so the text reads whole in a console or Notepad of 80 columns.
#   manual_text_width_test.sh SOURCE_DIR CMAKE
# Exits 77 (skipped) when neither mandoc nor groff is there.
set -uo pipefail

source=${1:?source directory}
cmake=${2:-cmake}
mandoc=$(command -v mandoc)
groff=$(command -v groff)
if [[ -z $mandoc && -z $groff ]]; then
  echo "skipping: no mandoc or groff to render the pages (package mandoc or groff-base)"
  exit 77
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/manual-text.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

failures=0
for page in "$source"/man/*.1; do
  name=$(basename "$page" .1)
  text=$scratch/$name.txt
  if ! "$cmake" -DMANDOC="$mandoc" -DGROFF="$groff" -DPAGE="$page" -DTEXT="$text" \
       -P "$source/cmake/ManToText.cmake" >"$scratch/render.log" 2>&1; then
    cat "$scratch/render.log"
    echo "FAIL: $name.1 does not render as text"
    failures=$((failures + 1))
    continue
  fi
  wide=$(tr -d '\r' <"$text" | awk '{ n = length($0) } n > 80 { printf "  line %d, %d columns: %s\n", NR, n, $0 }')
  lines=$(wc -l <"$text")
  if [[ -n $wide ]]; then
    echo "FAIL: $name.txt has lines wider than 80 columns:"
    echo "$wide"
    failures=$((failures + 1))
  elif ((lines < 20)); then
    echo "FAIL: $name.txt has only $lines lines"
    failures=$((failures + 1))
  else
    echo "$name.txt: $lines lines, none wider than 80 columns"
  fi
done
((failures == 0))
