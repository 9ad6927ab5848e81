#!/usr/bin/env bash
# Builds the Debian package of the build with cpack into a scratch directory
# and checks its name, its dependencies and that it holds the three programs
# and their manual pages.
#   deb_package_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail

build=${1:?build directory}
source=${2:?source directory}

if ! command -v dpkg-deb >/dev/null; then
  echo "skipping: no dpkg-deb command to read a Debian package with"
  exit 77
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/deb-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# cpack first brings the build up to date, as "make package" does, so a
# target of the build that does not build fails this test too.
if ! (cd "$scratch" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out") >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  for log in "$scratch"/out/_CPack_Packages/*/DEB/*.log; do
    [[ -f $log ]] && { echo "--- $log"; tail -n 30 "$log"; }
  done
  echo "FAIL: cpack -G DEB"
  exit 1
fi
debs=("$scratch"/out/*.deb)
if [[ ${#debs[@]} != 1 || ! -f ${debs[0]} ]]; then
  cat "$scratch/cpack.log"
  echo "FAIL: cpack did not make exactly one .deb in $scratch/out"
  exit 1
fi
deb=${debs[0]}

version=$(sed -n 's/^project([^ ]* VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
[[ $(dpkg-deb -f "$deb" Package) == leveledit-riddleedit ]] || fail "package name is '$(dpkg-deb -f "$deb" Package)'"
[[ -n $version && $(dpkg-deb -f "$deb" Version) == "$version" ]] ||
  fail "package version '$(dpkg-deb -f "$deb" Version)' is not the project's '$version'"
[[ $(dpkg-deb -f "$deb" Depends) == *libc6* ]] || fail "Depends '$(dpkg-deb -f "$deb" Depends)' does not name libc6"

contents=$(dpkg-deb -c "$deb") || fail "dpkg-deb -c $deb failed"
paths=$(awk '{ print $6 }' <<<"$contents")
for program in leveledit riddleedit datfile; do
  grep -qx "\./usr/bin/$program" <<<"$paths" || fail "the package lacks /usr/bin/$program"
  grep -qxE "\./usr/share/man/man1/$program\.1(\.gz)?" <<<"$paths" || fail "the package lacks the manual page $program.1"
  awk -v path="./usr/bin/$program" '$6 == path { exit !($1 ~ /^-r.xr.xr.x$/) }' <<<"$contents" ||
    fail "/usr/bin/$program is not executable for all in the package"
done

if ((failures > 0)); then
  echo "$contents"
  echo "$failures check(s) failed"
  exit 1
fi
echo "$(basename "$deb") checked"
