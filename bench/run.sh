#!/usr/bin/env bash
# Benchmarks of leveledit and riddleedit: builds the editors and the driver
# in BUILD_DIR (default: build/ of the repository), then prints the machine
# and one "figure: value" line per figure. See bench/README.md.
#
#   bench/run.sh [--no-build] [BUILD_DIR]
#
# LEVELEDIT, RIDDLEEDIT, DATFILE, BENCH_DRIVER and BENCH_SPAWN, when set, name
# the binaries to use (without datfile its figures are left out); PYTHON3 and
# JQ the anchors datfile is measured beside (default: the system's python3,
# then the one on the PATH, and jq on the PATH);
# BENCH_ARGS is passed on to the driver (e.g. "--runs 9 --idle-seconds 2").
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$here")
build_it=1
if [[ ${1:-} == --no-build ]]; then
  build_it=0
  shift
fi
build=${1:-$repo/build}
mkdir -p "$build"
build=$(cd "$build" && pwd)

if (( build_it )); then
  if [[ ! -f $build/CMakeCache.txt ]]; then
    cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
  fi
  cmake --build "$build" --target leveledit riddleedit datfile -j4 >&2
  if grep -qs '/bench/CMakeFiles/bench-driver.dir' "$build/CMakeFiles/TargetDirectories.txt"; then
    # bench/ is part of that build.
    cmake --build "$build" --target bench-driver bench-spawn -j4 >&2
    : "${BENCH_DRIVER:=$build/bench/bench-driver}"
    : "${BENCH_SPAWN:=$build/bench/bench-spawn}"
  else
    # The driver on its own, next to the editors' build.
    standalone=$build/bench-standalone
    if [[ ! -f $standalone/CMakeCache.txt ]]; then
      cmake -S "$here" -B "$standalone" -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
    fi
    cmake --build "$standalone" -j4 >&2
    : "${BENCH_DRIVER:=$standalone/bench-driver}"
    : "${BENCH_SPAWN:=$standalone/bench-spawn}"
  fi
fi
: "${LEVELEDIT:=$build/leveledit/leveledit}"
: "${RIDDLEEDIT:=$build/riddleedit/riddleedit}"
: "${DATFILE:=$build/datfile/datfile}"
datfile_args=()
if [[ -x $DATFILE ]]; then
  datfile_args=(--datfile "$DATFILE")
else
  echo "run.sh: $DATFILE is missing; the datfile figures are left out" >&2
fi
if [[ -z ${BENCH_DRIVER:-} ]]; then
  if [[ -x $build/bench/bench-driver ]]; then BENCH_DRIVER=$build/bench/bench-driver
  else BENCH_DRIVER=$build/bench-standalone/bench-driver; fi
fi
: "${BENCH_SPAWN:=$(dirname "$BENCH_DRIVER")/bench-spawn}"
for binary in "$LEVELEDIT" "$RIDDLEEDIT" "$BENCH_DRIVER" "$BENCH_SPAWN"; do
  [[ -x $binary ]] || { echo "run.sh: $binary is missing (build it, or run without --no-build)" >&2; exit 1; }
done

# The machine the figures come from.
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)
[[ -n $cpu ]] || cpu=$(uname -m)
echo "machine_cpu: $cpu"
echo "machine_cores: $(nproc)"
echo "machine_kernel: $(uname -sr)"
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
echo "build_type: ${build_type:-unknown}"

strace_args=()
if strace_path=$(command -v strace); then
  strace_args=(--strace "$strace_path")
else
  echo "run.sh: strace not found (package strace); the per-call redraw and start-up figures are skipped" >&2
fi
# The anchors: the distribution's python3 before one a version manager put
# first on the PATH (its shim would add its own start to every run).
anchor_args=()
if [[ -z ${PYTHON3:-} ]]; then
  if [[ -x /usr/bin/python3 ]]; then PYTHON3=/usr/bin/python3; else PYTHON3=$(command -v python3 || true); fi
fi
if [[ -n $PYTHON3 ]]; then
  anchor_args+=(--python3 "$PYTHON3")
  echo "anchor_python3: $("$PYTHON3" --version 2>&1)"
else
  echo "run.sh: python3 not found (package python3); datfile's json.load ratios are skipped" >&2
fi
: "${JQ:=$(command -v jq || true)}"
if [[ -n $JQ ]]; then
  anchor_args+=(--jq "$JQ")
  echo "anchor_jq: $("$JQ" --version 2>&1)"
else
  echo "run.sh: jq not found (package jq); the jq figures are skipped" >&2
fi

# One locale for cat and the editors alike, whatever the caller's: a program
# loads locale data only when a locale is set, which moves the memory figures.
export LC_ALL=C.UTF-8
unset LANGUAGE
echo "locale: $LC_ALL"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/editors-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# shellcheck disable=SC2086  # BENCH_ARGS is split on purpose
"$BENCH_DRIVER" --leveledit "$LEVELEDIT" --riddleedit "$RIDDLEEDIT" --spawn "$BENCH_SPAWN" --dir "$scratch" \
  "${strace_args[@]}" "${datfile_args[@]}" "${anchor_args[@]}" ${BENCH_ARGS:-}
