#!/usr/bin/env bash
# Installs the build into a scratch prefix, runs the installed programs once
# without a terminal, and checks that the installed manual pages render
# without warnings.
#   install_tree_test.sh BUILD_DIR SOURCE_DIR BINDIR MANDIR
set -uo pipefail

build=${1:?build directory}
source=${2:?source directory}
bindir=${3:-bin}
mandir=${4:-share/man}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/install-tree.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

prefix=$scratch/prefix
if ! cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1; then
  cat "$scratch/install.log"
  echo "FAIL: cmake --install $build --prefix $prefix"
  exit 1
fi

programs=(leveledit riddleedit datfile)
for program in "${programs[@]}"; do
  [[ -f $prefix/$bindir/$program && -x $prefix/$bindir/$program ]] || fail "$bindir/$program is not installed as an executable"
  page=$prefix/$mandir/man1/$program.1
  if [[ -f $page ]]; then
    cmp -s "$page" "$source/man/$program.1" || fail "$mandir/man1/$program.1 differs from man/$program.1"
  else
    fail "$mandir/man1/$program.1 is not installed"
  fi
done
((failures == 0)) || exit 1

# A scratch game directory with the demo files.
data=$scratch/data
mkdir "$data"
"$prefix/$bindir/datfile" demo "$data" >"$scratch/demo.log" 2>&1 || fail "datfile demo $data failed: $(cat "$scratch/demo.log")"
[[ $(stat -c %s "$data/RIDDLES.DAT") == $((912 * 5)) ]] || fail "RIDDLES.DAT is not 5 slots of 912 bytes"
[[ $(stat -c %s "$data/LEVEL1.DAT") == $((776 * 4)) ]] || fail "LEVEL1.DAT is not 4 slots of 776 bytes"
shown=$("$prefix/$bindir/datfile" show "$data/RIDDLES.DAT" "$data/LEVEL1.DAT" 2>&1) || fail "datfile show failed: $shown"
[[ $shown == *"riddle file: 4 riddles"*"level file: 3 programs"* ]] || fail "datfile show did not list the demo files: $shown"
cp "$data/RIDDLES.DAT" "$scratch/RIDDLES.before"
cp "$data/LEVEL1.DAT" "$scratch/LEVEL1.before"

# runs NAME DIR KEYS: runs the installed editor NAME in DIR with KEYS (with
# printf %b escapes) as its input; sets status and output.
runs() {
  status=0
  output=$(set +o pipefail; cd "$2" && printf %b "$3" | timeout 20 "$prefix/$bindir/$1" 2>&1) || status=$?
}

runs leveledit "$data" '1\nq'
[[ $status == 0 ]] || fail "leveledit with keys '1\\nq' ended with status $status, not 0: $output"
[[ $output == *"Program Number: "* && $output == *Sentinel* ]] || fail "leveledit did not show program 1 of LEVEL1.DAT: $output"
cmp -s "$data/LEVEL1.DAT" "$scratch/LEVEL1.before" || fail "leveledit changed LEVEL1.DAT though nothing was edited"

runs riddleedit "$data" 'xn'
[[ $status == 0 ]] || fail "riddleedit with keys 'xn' ended with status $status, not 0: $output"
[[ $output == *"Riddle Number"* && $output == *KEYBOARD* && $output == *"Continue? "* ]] ||
  fail "riddleedit did not show riddle 1 and ask to continue: $output"
cmp -s "$data/RIDDLES.DAT" "$scratch/RIDDLES.before" || fail "riddleedit changed RIDDLES.DAT though nothing was edited"

empty=$scratch/empty
mkdir "$empty"
runs riddleedit "$empty" 'n'
[[ $status == 2 ]] || fail "riddleedit without RIDDLES.DAT ended with status $status, not 2"
[[ $output == *"Runtime error 002 at "* ]] || fail "riddleedit without RIDDLES.DAT did not report 'Runtime error 002 at': $output"
[[ ! -e $empty/RIDDLES.DAT ]] || fail "riddleedit created RIDDLES.DAT"

# The installed manual pages.
for program in "${programs[@]}"; do
  page=$prefix/$mandir/man1/$program.1
  if command -v man >/dev/null; then
    rendered=$(MANWIDTH=80 MANPAGER=cat PAGER=cat man -l "$page" 2>"$scratch/man.err") ||
      fail "man -l $program.1 failed: $(cat "$scratch/man.err")"
    [[ -s $scratch/man.err ]] && fail "man -l $program.1 wrote to stderr: $(cat "$scratch/man.err")"
    [[ $rendered == *NAME*"$program"*SYNOPSIS*DESCRIPTION* ]] || fail "man -l $program.1 lacks NAME, SYNOPSIS or DESCRIPTION"
    found=$(man -M "$prefix/$mandir" -w "$program" 2>/dev/null)
    [[ $found == "$page" ]] || fail "man -M $prefix/$mandir -w $program gave '$found', not $page"
  else
    echo "skipping man -l $program.1: no man command"
  fi
  if command -v groff >/dev/null; then
    warnings=$(groff -man -ww -z "$page" 2>&1)
    [[ -z $warnings ]] || fail "groff -man -ww -z $program.1 warns: $warnings"
  else
    echo "skipping groff check of $program.1: no groff command"
  fi
  if command -v mandoc >/dev/null; then
    warnings=$(mandoc -Tlint "$page" 2>&1)
    [[ -z $warnings ]] || fail "mandoc -Tlint $program.1 warns: $warnings"
  else
    echo "skipping mandoc check of $program.1: no mandoc command"
  fi
done

if ((failures > 0)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "installed tree in $prefix checked"
