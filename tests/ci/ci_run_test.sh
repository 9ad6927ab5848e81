#!/usr/bin/env bash
# .ci/run on a copy of the scripts and README it reads, with stand-ins for
# cmake, dpkg-query, apt-get, sudo, id and wineserver first on PATH, so that
# nothing is built or installed: its exit status when a workflow fails, is
# skipped in or passes; that a failing workflow lets the later ones run; and
# that it installs only the missing packages of the README's install line.
#   ci_run_test.sh SOURCE_DIR
set -uo pipefail

source=${1:?source directory}
source "$(dirname "${BASH_SOURCE[0]}")/../support/script_checks.sh" ci-run

stubs=$scratch/bin
mkdir "$stubs"
log=$scratch/calls.log
# cmake: a workflow named in STUB_FAIL fails as CTest does; one named in
# STUB_SKIP reports a skipped test, with its reason in LastTest.log: a
# missing package, or (in STUB_SKIP_WHY) another.
cat >"$stubs/cmake" <<'EOF'
#!/usr/bin/env bash
echo "cmake $*" >>"$STUB_LOG"
# The wine prefix the workflow is given, and the mode of the directory that holds it.
echo "prefix ${WINEPREFIX-} $(stat -c %a "$(dirname "${WINEPREFIX:-/nonexistent/x}")" 2>/dev/null)" >>"$STUB_LOG"
[ "$1 $2" = "--workflow --preset" ] || { echo "stand-in cmake: unexpected: $*" >&2; exit 99; }
case $3 in ci) dir=build ;; sanitize) dir=build-sanitize ;; windows) dir=build-windows ;;
  cross-arm64|cross-s390x) dir=build-$3 ;; *) exit 99 ;; esac
mkdir -p "$dir/Testing/Temporary"
if [[ " $STUB_SKIP " == *" $3 "* ]]; then
  printf '%s\n' "1/1 Testing: Tool.Used" "1/1 Test: Tool.Used" "Output:" "----" \
    "tool_test.cpp:9: Skipped" "${STUB_SKIP_WHY:-no frobnicator (package frob)}" "<end of output>" >"$dir/Testing/Temporary/LastTest.log"
  printf '100%% tests passed, 0 tests failed out of 1\n\nThe following tests did not run:\n\t  1 - Tool.Used (Skipped)\n\n'
else
  : >"$dir/Testing/Temporary/LastTest.log"
  echo "100% tests passed, 0 tests failed out of 1"
fi
if [[ " $STUB_FAIL " == *" $3 "* ]]; then
  echo "Errors while running CTest"
  exit 8
fi
EOF
cat >"$stubs/dpkg-query" <<'EOF'
#!/usr/bin/env bash
package=${!#}
echo "dpkg-query $package" >>"$STUB_LOG"
[[ " $STUB_MISSING " == *" $package "* ]] && exit 1
printf 'install ok installed'
EOF
cat >"$stubs/apt-get" <<'EOF'
#!/usr/bin/env bash
echo "apt-get $* (DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-})" >>"$STUB_LOG"
[ "$1" = install ] && [ -n "$STUB_APT_FAIL" ] && exit 100
exit 0
EOF
cat >"$stubs/sudo" <<'EOF'
#!/usr/bin/env bash
echo "sudo $*" >>"$STUB_LOG"
exec "$@"
EOF
cat >"$stubs/id" <<'EOF'
#!/usr/bin/env bash
[ "$*" = -u ] && { echo "$STUB_UID"; exit 0; }
exec /usr/bin/id "$@"
EOF
printf '#!/bin/sh\nexit 0\n' >"$stubs/wineserver"
chmod +x "$stubs"/*

# The full install line: the one that installs the test tools too.
readme_packages=$(grep -m 1 '^\$(command -v sudo) apt-get install -y .* libgtest-dev ' "$source/README.md" | cut -d " " -f 7-)
[[ -n $readme_packages ]] || fail "README.md has no install line"

# scenario NAME EXPECTED_STATUS CI FAIL SKIP MISSING UID APT_FAIL [SKIP_WHY]:
# runs .ci/run on a fresh copy; sets output and calls (the stand-ins' log).
scenario() {
  local tree=$scratch/tree-$1
  mkdir -p "$tree/.ci" "$tree/tools"
  cp "$source/.ci/run" "$tree/.ci/run"
  cp "$source/tools/test-all" "$tree/tools/test-all"
  cp "$source/README.md" "$tree/README.md"
  if [[ -n ${given_prefix:-} ]]; then
    # A Windows build made before, its cache naming the prefix given, and its
    # wine-run, which .ci/run asks at the end to stop the prefixes' servers.
    mkdir -p "$tree/build-windows"
    echo "WINE_TEST_PREFIX:PATH=$given_prefix" >"$tree/build-windows/CMakeCache.txt"
    printf '#!/bin/sh\necho "wine-run $* (WINEPREFIX=$WINEPREFIX)" >>"$STUB_LOG"\n' >"$tree/build-windows/wine-run"
    chmod +x "$tree/build-windows/wine-run"
  fi
  : >"$log"
  output=$(cd "$scratch" && env -u CI -u WINEPREFIX ${3:+CI=$3} ${given_prefix:+WINEPREFIX=$given_prefix} PATH="$stubs:$PATH" STUB_LOG="$log" STUB_FAIL="$4" STUB_SKIP="$5" \
    STUB_MISSING="$6" STUB_UID="$7" STUB_APT_FAIL="$8" STUB_SKIP_WHY="${9:-}" timeout 60 bash "$tree/.ci/run" </dev/null 2>&1)
  status=$?
  calls=$(cat "$log")
  workflows=$(sed -n 's/^cmake --workflow --preset //p' <<<"$calls" | tr '\n' ' ')
  if [[ $2 == 0 ]]; then
    [[ $status == 0 ]] || fail "$1: .ci/run ended with status $status, not 0: $output"
  else
    [[ $status != 0 ]] || fail "$1: .ci/run ended with status 0: $output"
  fi
  queried=$(sed -n 's/^dpkg-query //p' <<<"$calls" | tr '\n' ' ')
  [[ $queried == "$readme_packages " ]] || fail "$1: .ci/run looked for '$queried', not the README's '$readme_packages'"
}

# The cross workflows run where their compiler and qemu are, and are told as
# skipped, with the package, where not.
all='ci sanitize windows '
cross_skipped=()
for cross in arm64:aarch64-linux-gnu s390x:s390x-linux-gnu; do
  triplet=${cross#*:}
  if command -v "$triplet-g++" >/dev/null && command -v "qemu-${triplet%%-*}" >/dev/null &&
     [[ -f /usr/src/googletest/CMakeLists.txt ]]; then
    all+="cross-${cross%%:*} "
  else
    cross_skipped+=("cross-${cross%%:*}")
  fi
done
scenario all-pass 0 true "" "" "" 0 ""
[[ $workflows == "$all" ]] || fail "all-pass: workflows run: '$workflows'"
for cross in "${cross_skipped[@]}"; do
  [[ $output == *"$cross: skipped: no "*"(package "* ]] || fail "all-pass: $cross not told as skipped with its package: $output"
done
[[ $calls != *apt-get* ]] || fail "all-pass: apt-get ran with everything installed: $calls"
[[ $output == *"==> tools/test-all"* ]] || fail "all-pass: the README's command did not run: $output"

for failing in ci sanitize windows; do
  scenario "$failing-fails" 1 true "$failing" "" "" 0 ""
  [[ $workflows == "$all" ]] || fail "$failing-fails: workflows run: '$workflows', not '$all'"
  [[ $output == *"$failing: FAILED with status 8"* ]] || fail "$failing-fails: no report of the failure: $output"
done

# In CI no test may be skipped for want of a package; for other reasons it may.
scenario package-skip-in-ci 1 true "" "sanitize" "" 0 ""
[[ $output == *"Skipped in build-sanitize:"*"Tool.Used: no frobnicator (package frob)"* ]] ||
  fail "package-skip-in-ci: the skipped test and its reason are not shown: $output"
scenario package-skip-outside-ci 0 "" "" "ci" "" 0 ""
[[ $output == *"Skipped in build:"*"Tool.Used: no frobnicator (package frob)"* ]] ||
  fail "package-skip-outside-ci: the skipped test is not shown: $output"
scenario other-skip-in-ci 0 true "" "ci windows" "" 0 "" "wine's console differs here"
[[ $output == *"Skipped in build-windows:"*"Tool.Used: wine's console differs here"* ]] ||
  fail "other-skip-in-ci: the skipped test is not shown: $output"

# A wine prefix given (in the environment and in an earlier build's cache):
# every workflow runs in one new scratch prefix instead, in a directory every
# user can enter (tests run as nobody keep a prefix beside it), and removed
# at the end, its servers stopped.
given_prefix=$scratch/given-prefix
scenario prefix-given 0 true "" "" "" 0 ""
given_prefix=
prefixes=$(sed -n 's/^prefix //p' <<<"$calls" | sort -u)
used=${prefixes%% *}
[[ $(wc -l <<<"$prefixes") == 1 ]] || fail "prefix-given: the workflows ran in more than one prefix: $prefixes"
[[ $prefixes == "$used 755" ]] || fail "prefix-given: the prefix's directory is not 755 as the workflows run: $prefixes"
[[ $used == /* && $used != "$scratch/given-prefix"* ]] || fail "prefix-given: the workflows ran in '$used', not a scratch prefix"
[[ ! -e $(dirname "$used") ]] || fail "prefix-given: the scratch directory $(dirname "$used") is left behind"
[[ $calls == *"wine-run --stop-server (WINEPREFIX=$used)"* ]] || fail "prefix-given: the servers of $used were not stopped: $calls"

# Missing packages: apt-get update once, then one install of just those.
missing="${readme_packages%% *} wine64"
scenario missing-as-user 0 true "" "" "$missing" 1000 ""
expected="sudo env DEBIAN_FRONTEND=noninteractive apt-get update
apt-get update (DEBIAN_FRONTEND=noninteractive)
sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y $missing
apt-get install -y $missing (DEBIAN_FRONTEND=noninteractive)"
[[ $(grep -E '^(sudo|apt-get) ' <<<"$calls") == "$expected" ]] || fail "missing-as-user: installed with: $calls"
[[ $workflows == "$all" ]] || fail "missing-as-user: workflows run: '$workflows'"
scenario missing-as-root 0 true "" "" "$missing" 0 ""
expected="apt-get update (DEBIAN_FRONTEND=noninteractive)
apt-get install -y $missing (DEBIAN_FRONTEND=noninteractive)"
[[ $(grep -E '^(sudo|apt-get) ' <<<"$calls") == "$expected" ]] || fail "missing-as-root: installed with: $calls"
scenario install-fails 1 true "" "" "$missing" 0 1
[[ -z $workflows ]] || fail "install-fails: workflows ran without their packages: '$workflows'"

if ((failures > 0)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo ".ci/run: exit status, workflows run and packages installed as expected"
