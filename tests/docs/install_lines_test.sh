#!/usr/bin/env bash
# The packages that README.md's `apt-get install` lines name are all in the
# list of packages .ci/run installs, so that the README asks for no package
# that CI does not test with.
#   install_lines_test.sh README CI_RUN
set -uo pipefail
readme=${1:?README.md}
ci=${2:?.ci/run}

needed=" $(sed -n '/^needed=(/,/)/p' "$ci" | sed 's/^needed=(//; s/)$//' | tr -s ' \n\t' '  ') "
lines=$(grep -E '^[^#]*apt-get install ' "$readme")
if [[ -z $lines ]]; then
  echo "FAIL: no apt-get install line in $readme"
  exit 1
fi
failures=0
while IFS= read -r line; do
  for word in ${line#*apt-get install }; do
    [[ $word == -* ]] && continue
    [[ $word == '#'* ]] && break
    if [[ $needed != *" $word "* ]]; then
      echo "FAIL: $word, named in \"$line\", is not in the packages of .ci/run"
      failures=$((failures + 1))
    fi
  done
done <<<"$lines"
((failures == 0)) || exit 1
echo "the packages of $(wc -l <<<"$lines") apt-get install line(s) are all in .ci/run's list"
