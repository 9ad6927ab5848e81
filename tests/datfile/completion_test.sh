#!/usr/bin/env bash
# The bash completion of datfile and the editors: the function each file
# registers, run on command lines in a directory of data files and others,
# gives the words expected. Usage: completion_test.sh SOURCE_DIR
set -u
source_dir=$1
if ! command -v bash >/dev/null || ((BASH_VERSINFO[0] < 4)); then
  echo "skipped: bash 4 or later is needed (package bash)"
  exit 77
fi
scratch=$(mktemp -d) || exit 1
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
touch LEVEL1.DAT level3.dat RIDDLES.DAT LEVEL13.DAT notes.txt a.json
mkdir sub

source "$source_dir/completion/datfile.bash" || exit 1
source "$source_dir/completion/editors.bash" || exit 1

failures=0
# check LINE EXPECTED: the words completed at the end of LINE (the last word
# is empty when LINE ends in a blank), sorted and joined by blanks.
check() {
  local line=$1 expected=$2 function
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  function=$(complete -p "${COMP_WORDS[0]}" 2>/dev/null | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
  if [[ -z $function ]]; then
    echo "FAIL: no completion registered for ${COMP_WORDS[0]}"
    failures=$((failures + 1))
    return
  fi
  COMPREPLY=()
  "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd ' ')
  if [[ $got != "$expected" ]]; then
    echo "FAIL: '$line' completes to '$got', not '$expected'"
    failures=$((failures + 1))
  fi
}

check "datfile " "demo edit export git-setup import merge show"
check "datfile e" "edit export"
check "datfile -" "--help --version -h"
check "datfile show --" "--help --kind --output --version"
check "datfile demo --" "--force --help --version"
check "datfile git-setup -" "--global --help --version -h"
check "datfile git-setup " ""
check "datfile show --kind " "level riddles"
check "datfile export --kind=r" "riddles"
# Data files first (LEVEL13.DAT is none), then any file where none matches.
check "datfile edit " "LEVEL1.DAT RIDDLES.DAT level3.dat"
check "datfile edit --kind level " "LEVEL1.DAT RIDDLES.DAT level3.dat"
check "datfile show LEVEL1.DAT L" "LEVEL1.DAT"
check "datfile edit n" "notes.txt"
check "datfile edit LEVEL1.DAT " ""
check "datfile import " "a.json"
check "datfile import a.json " "LEVEL1.DAT RIDDLES.DAT level3.dat"
check "datfile show -o " "LEVEL1.DAT LEVEL13.DAT RIDDLES.DAT a.json level3.dat notes.txt sub"
check "datfile demo " "sub"
check "leveledit -" "--help --version -h"
check "riddleedit --v" "--version"
check "riddleedit --help " ""

((failures == 0)) || exit 1
echo "all completions as expected"
