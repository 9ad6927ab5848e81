#!/usr/bin/env bash
# Installs the build as the README's install lines do: into /usr/local, under
# a scratch DESTDIR, where the install manifest that the README's uninstall
# line reads must list exactly the files installed (that line is not run: the
# manifest names the files without DESTDIR); and into ~/.local of a scratch
# HOME, which the README's uninstall line for it must empty. The two installs
# of the README have build directories of their own (build-release and
# build-user), each read by its own uninstall line; here both are this build. In between, runs
# the installed programs once without a terminal and checks that the
# installed manual pages render without warnings.
# Exits 77 (skipped) when man, groff or mandoc is missing and all else passed.
#   install_tree_test.sh BUILD_DIR SOURCE_DIR BINDIR MANDIR DOCDIR
set -uo pipefail

build=${1:?build directory}
source=${2:?source directory}
bindir=${3:-bin}
mandir=${4:-share/man}
docdir=${5:-share/doc/leveledit-riddleedit}

source "$(dirname "${BASH_SOURCE[0]}")/../support/script_checks.sh" install-tree
# Checks left out for a missing tool: the test then reports skipped (77).
skipped=()
skip() {
  echo "skipping $*"
  skipped+=("$*")
}

# readme_line PATTERN: the one line of the README's ```sh blocks that matches
# the extended regular expression PATTERN, with the build directory it names
# (build-release or build-user) made this build's.
readme_line() {
  local found
  found=$(awk '/^```/ { inside = !inside && $0 == "```sh"; next } inside' "$source/README.md" | grep -E -- "$1")
  if [[ $(grep -c . <<<"$found") != 1 ]]; then
    echo "FAIL: README.md holds no single line for /$1/ in a sh block: '$found'" >&2
    exit 1
  fi
  found=${found//build-release/$build}
  printf '%s\n' "${found//build-user/$build}"
}
# run_readme_line LINE: runs LINE (without sudo: the test runs as the user
# who owns the scratch directory) in the source directory.
run_readme_line() {
  (cd "$source" && bash -c "${1#'$(command -v sudo) '}") >"$scratch/line.log" 2>&1 || {
    cat "$scratch/line.log"
    fail "README line failed: $1"
    exit 1
  }
}
system_install=$(readme_line '^\$\(command -v sudo\) cmake --install build-release ') || exit 1
own_install=$(readme_line '^cmake --install build-user .*--prefix ~/.local') || exit 1
system_uninstall=$(readme_line '^\$\(command -v sudo\) xargs .* build-release/install_manifest\.txt$') || exit 1
own_uninstall=$(readme_line '^xargs .* build-user/install_manifest\.txt$') || exit 1
# Each install's build directory is configured and built by lines of its own,
# so that the root-owned manifest of the sudo install never stands in the way
# of the other.
for dir in build-release build-user; do
  for step in "^cmake -S \. -B $dir " "^cmake --build $dir "; do
    readme_line "$step" >/dev/null || exit 1
  done
done

# A block pasted whole installs once.
twice=$(awk '/^```/ { inside = !inside && $0 == "```sh"; count = 0; next }
             inside && /cmake --install / && ++count == 2 { print NR }' "$source/README.md")
[[ -z $twice ]] || fail "a sh block of README.md installs twice (line $twice)"

# Into /usr/local, the build's prefix, once: nothing outside it.
export DESTDIR=$scratch/destdir
run_readme_line "$system_install"
installed=$(cd "$DESTDIR" && find . ! -type d | sort)
[[ -n $installed && -z $(grep -v '^\./usr/local/' <<<"$installed") ]] ||
  fail "the README's install line put files outside /usr/local: $installed"
[[ -x $DESTDIR/usr/local/$bindir/leveledit ]] || fail "the README's install line put no $bindir/leveledit into /usr/local"
manifest=${system_uninstall##*< }
[[ $manifest == "$build/install_manifest.txt" ]] || fail "the README's uninstall line reads $manifest, not the build's install_manifest.txt"
listed=$(sed 's|^|.|' "$manifest" | sort)
[[ $listed == "$installed" ]] || fail "the install manifest lists: $listed; installed: $installed"
unset DESTDIR

# Into ~/.local, where the rest of the checks find the programs.
export HOME=$scratch/home
mkdir "$HOME"
prefix=$HOME/.local
run_readme_line "$own_install"
installed=$(cd "$HOME" && find . ! -type d | sort)
[[ -z $(grep -v '^\./\.local/' <<<"$installed") ]] || fail "the README's install line for ~/.local put files elsewhere: $installed"

# Manual pages and the changelog are installed gzipped when the build found gzip.
if command -v gzip >/dev/null; then gz=.gz; else gz=; fi
# unpacked PAGE: the page's text.
unpacked() {
  if [[ $1 == *.gz ]]; then gzip -dc "$1"; else cat "$1"; fi
}

programs=(leveledit riddleedit datfile)
for program in "${programs[@]}"; do
  [[ -f $prefix/$bindir/$program && -x $prefix/$bindir/$program ]] || fail "$bindir/$program is not installed as an executable"
  page=$prefix/$mandir/man1/$program.1$gz
  if [[ -f $page ]]; then
    cmp -s <(unpacked "$page") "$source/man/$program.1" || fail "$mandir/man1/$program.1$gz differs from man/$program.1"
  else
    fail "$mandir/man1/$program.1$gz is not installed"
  fi
done
completions=$prefix/share/bash-completion/completions
cmp -s "$completions/datfile" "$source/completion/datfile.bash" || fail "share/bash-completion/completions/datfile is not completion/datfile.bash"
for editor in leveledit riddleedit; do
  cmp -s "$completions/$editor" "$source/completion/editors.bash" || fail "share/bash-completion/completions/$editor is not completion/editors.bash"
done
for file in README.md LICENSE copyright changelog$gz docs/files.md docs/windows.md; do
  [[ -f $prefix/$docdir/$file ]] || fail "$docdir/$file is not installed"
done
# Every file the installed documents link to is installed beside them.
for document in "$prefix/$docdir"/README.md "$prefix/$docdir"/docs/*.md; do
  [[ -f $document ]] || continue
  while IFS= read -r link; do
    target=${link%%#*}
    [[ -z $target || $target == *://* ]] && continue
    [[ -e $(dirname "$document")/$target ]] || fail "${document#"$prefix/"} links $target, which is not installed"
  done < <(grep -o '](\([^)]*\))' "$document" | sed 's/^](\(.*\))$/\1/')
done
((failures == 0)) || exit 1

# --version names the project's version, as the manual pages do; --help and
# --version touch no file. Their output is checked on a terminal elsewhere.
version=$(sed -n 's/^project([^ ]* VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
quiet=$scratch/quiet
mkdir "$quiet"
for editor in leveledit riddleedit; do
  output=$(cd "$quiet" && "$prefix/$bindir/$editor" --version </dev/null 2>&1)
  status=$?
  [[ $status == 0 && $output == "$editor $version"$'\n'"Copyright (c) 2026 the leveledit and riddleedit authors"$'\n'"License: MIT"* ]] ||
    fail "$editor --version printed '$output' with status $status, not '$editor $version', the copyright and the licence with 0"
  head -n 1 "$source/man/$editor.1" | grep -qF "\"leveledit-riddleedit $version\"" ||
    fail "man/$editor.1 does not name version $version: $(head -n 1 "$source/man/$editor.1")"
  output=$(cd "$quiet" && "$prefix/$bindir/$editor" --help </dev/null 2>&1)
  status=$?
  [[ $status == 0 && $output == "Usage: $editor "* ]] || fail "$editor --help printed '$output' with status $status"
  status=0
  (cd "$quiet" && "$prefix/$bindir/$editor" --version </dev/null >/dev/full 2>/dev/null) || status=$?
  [[ $status == 1 ]] || fail "$editor --version into a full disk ended with status $status, not 1"
done
[[ -z $(ls -A "$quiet") ]] || fail "--help or --version left files behind: $(ls -A "$quiet")"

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

# The installed manual pages, found by name from the prefix as man finds them.
for program in "${programs[@]}"; do
  page=$prefix/$mandir/man1/$program.1$gz
  if command -v man >/dev/null; then
    found=$(man -M "$prefix/$mandir" -w "$program" 2>/dev/null)
    [[ $found == "$page" ]] || fail "man -M $prefix/$mandir -w $program gave '$found', not $page"
    rendered=$(MANWIDTH=80 MANPAGER=cat PAGER=cat man -M "$prefix/$mandir" "$program" 2>"$scratch/man.err") ||
      fail "man -M $prefix/$mandir $program failed: $(cat "$scratch/man.err")"
    [[ -s $scratch/man.err ]] && fail "man $program wrote to stderr: $(cat "$scratch/man.err")"
    [[ $rendered == *NAME*"$program"*SYNOPSIS*DESCRIPTION* ]] || fail "man $program lacks NAME, SYNOPSIS or DESCRIPTION"
  else
    skip "man $program: no man command (package man-db)"
  fi
  if command -v groff >/dev/null; then
    warnings=$(unpacked "$page" | groff -man -ww -z 2>&1)
    [[ -z $warnings ]] || fail "groff -man -ww -z $program.1 warns: $warnings"
  else
    skip "groff check of $program.1: no groff command (package groff-base)"
  fi
  if command -v mandoc >/dev/null; then
    warnings=$(unpacked "$page" | mandoc -Tlint 2>&1)
    [[ -z $warnings ]] || fail "mandoc -Tlint $program.1 warns: $warnings"
  else
    skip "mandoc check of $program.1: no mandoc command (package mandoc)"
  fi
done

# Uninstalling as the README says removes every installed file.
run_readme_line "$own_uninstall"
left=$(find "$HOME" ! -type d)
[[ -z $left ]] || fail "files left in ~/.local after the README's uninstall line: $left"

if ((failures > 0)); then
  echo "$failures check(s) failed"
  exit 1
fi
if ((${#skipped[@]} > 0)); then
  echo "skipped: the installed tree checked but for ${#skipped[@]} check(s) of its manual pages:"
  printf '  %s\n' "${skipped[@]}"
  exit 77
fi
echo "installed tree in $prefix checked"
