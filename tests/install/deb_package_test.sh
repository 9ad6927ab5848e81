#!/usr/bin/env bash
# Makes the Debian package as the README says, from a Release build of the
# sources without tests in a scratch directory, and checks its control
# fields, its files, the hardening of its programs and that lintian reports
# nothing on it.
#   deb_package_test.sh SOURCE_DIR CXX_COMPILER GENERATOR MAINTAINER
set -uo pipefail

source=${1:?source directory}
compiler=${2:?C++ compiler}
generator=${3:?CMake generator}
maintainer=${4:?package maintainer}

for command in dpkg-deb:dpkg readelf:binutils; do
  if ! command -v "${command%:*}" >/dev/null; then
    echo "skipping: no ${command%:*} command (package ${command#*:})"
    exit 77
  fi
done

source "$(dirname "${BASH_SOURCE[0]}")/../support/script_checks.sh" deb-package

# step LOG COMMAND...: runs a step; on failure shows its log and ends the test.
step() {
  local log=$scratch/$1
  shift
  if ! "$@" >"$log" 2>&1; then
    cat "$log"
    echo "FAIL: $*"
    exit 1
  fi
}

build=$scratch/build
step configure.log cmake -S "$source" -B "$build" -G "$generator" -DCMAKE_CXX_COMPILER="$compiler" \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DWARNINGS_AS_ERRORS=ON -DPACKAGE_MAINTAINER="$maintainer"
step build.log cmake --build "$build" --parallel 4
if ! (cd "$build" && cpack -G DEB) >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  for log in "$build"/_CPack_Packages/*/DEB/*.log; do
    [[ -f $log ]] && { echo "--- $log"; tail -n 30 "$log"; }
  done
  echo "FAIL: cpack -G DEB"
  exit 1
fi
debs=("$build"/*.deb)
if [[ ${#debs[@]} != 1 || ! -f ${debs[0]} ]]; then
  cat "$scratch/cpack.log"
  echo "FAIL: cpack did not make exactly one .deb in $build"
  exit 1
fi
deb=${debs[0]}

version=$(sed -n 's/^project([^ ]* VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
[[ -n $version ]] || fail "no project version in $source/CMakeLists.txt"
[[ $(basename "$deb") == "leveledit-riddleedit_${version}_$(dpkg --print-architecture).deb" ]] ||
  fail "the package file is called $(basename "$deb")"
# field NAME EXPECTED
field() {
  local value
  value=$(dpkg-deb -f "$deb" "$1")
  [[ $value == "$2" ]] || fail "$1 is '$value', not '$2'"
}
field Package leveledit-riddleedit
field Version "$version"
field Section utils
field Maintainer "$maintainer"
[[ $(dpkg-deb -f "$deb" Depends) == *libc6* ]] || fail "Depends '$(dpkg-deb -f "$deb" Depends)' does not name libc6"

contents=$(dpkg-deb -c "$deb") || fail "dpkg-deb -c $deb failed"
paths=$(awk '{ print $6 }' <<<"$contents")
doc=./usr/share/doc/leveledit-riddleedit
for path in "$doc/copyright" "$doc/LICENSE" "$doc/changelog.gz" "$doc/README.md"; do
  grep -qx "$path" <<<"$paths" || fail "the package lacks ${path#.}"
done
programs=(leveledit riddleedit datfile)
for program in "${programs[@]}"; do
  grep -qx "\./usr/bin/$program" <<<"$paths" || fail "the package lacks /usr/bin/$program"
  grep -qx "\./usr/share/man/man1/$program\.1\.gz" <<<"$paths" || fail "the package lacks /usr/share/man/man1/$program.1.gz"
  grep -qx "\./usr/share/bash-completion/completions/$program" <<<"$paths" ||
    fail "the package lacks /usr/share/bash-completion/completions/$program"
  awk -v path="./usr/bin/$program" '$6 == path { exit !($1 ~ /^-r.xr.xr.x$/) }' <<<"$contents" ||
    fail "/usr/bin/$program is not executable for all in the package"
done

root=$scratch/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x $deb failed"
changelog_version=$(gzip -dc "$root/usr/share/doc/leveledit-riddleedit/changelog.gz" | sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p')
[[ $changelog_version == "$version" ]] || fail "the changelog's top entry is of version '$changelog_version', not $version"
for program in "${programs[@]}"; do
  binary=$root/usr/bin/$program
  [[ -f $binary ]] || continue
  # What lintian does not look at: the stack protector. The rest it checks too.
  # Whole outputs into grep: with pipefail, grep -q leaving early would let
  # readelf die of SIGPIPE and fail the check.
  grep -qw __stack_chk_fail <<<"$(readelf --dyn-syms -W "$binary")" || fail "$program is built without the stack protector"
  grep -qw BIND_NOW <<<"$(readelf -d "$binary")" || fail "$program is not linked with -z now"
  grep -q 'DYN ' <<<"$(readelf -h "$binary")" || fail "$program is not a position-independent executable"
  grep -qE '\.(symtab|comment) ' <<<"$(readelf -SW "$binary")" && fail "$program keeps its symbol table or .comment"
done
for editor in leveledit riddleedit; do
  output=$("$root/usr/bin/$editor" --version 2>&1) || fail "the packaged $editor --version failed: $output"
  [[ $output == "$editor $version"$'\n'"Copyright "* ]] || fail "the packaged $editor --version printed '$output'"
done

# lintian, errors, warnings and notes. The notes allowed: the level prompt,
# whose spelling is the game's own; datfile's "character", which the
# optimizer stores in pieces of eight bytes ("characte" and "r"); and LICENSE
# beside the copyright file, which the project installs wherever its
# programs go (the copyright file names it).
if command -v lintian >/dev/null; then
  lintian --display-info "$deb" >"$scratch/lintian.out" 2>"$scratch/lintian.err"
  status=$?
  echo "lintian --display-info $(basename "$deb"): $(wc -l <"$scratch/lintian.out") line(s)"
  cat "$scratch/lintian.out"
  if ((status != 0)) && [[ ! -s $scratch/lintian.out ]]; then
    cat "$scratch/lintian.err"
    fail "lintian ended with status $status"
  fi
  allowed=$'I: leveledit-riddleedit: spelling-error-in-binary editting editing [usr/bin/leveledit]\nI: leveledit-riddleedit: spelling-error-in-binary characte character [usr/bin/datfile]\nI: leveledit-riddleedit: extra-license-file [usr/share/doc/leveledit-riddleedit/LICENSE]'
  tags=$(grep -E '^[EWI]: ' "$scratch/lintian.out" | grep -vxF "$allowed")
  [[ -z $tags ]] || fail "lintian reports: $tags"
  lintian_ran=1
else
  echo "skipping lintian: not installed (package lintian)"
  lintian_ran=0
fi

if ((failures > 0)); then
  echo "$contents"
  echo "$failures check(s) failed"
  exit 1
fi
echo "$(basename "$deb") checked"
((lintian_ran)) || exit 77
