#!/usr/bin/env bash
# Benchmarks of leveledit and riddleedit: builds the editors and the driver
# in BUILD_DIR (default: build/ of the repository), then prints the machine
# and one "figure: value" line per figure. See bench/README.md.
#
#   bench/run.sh [--no-build] [BUILD_DIR]
#
# LEVELEDIT, RIDDLEEDIT, DATFILE and BENCH_DRIVER, when set, name the binaries
# to use (without datfile its figures are left out);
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
    cmake --build "$build" --target bench-driver -j4 >&2
    : "${BENCH_DRIVER:=$build/bench/bench-driver}"
  else
    # The driver on its own, next to the editors' build.
    standalone=$build/bench-standalone
    if [[ ! -f $standalone/CMakeCache.txt ]]; then
      cmake -S "$here" -B "$standalone" -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
    fi
    cmake --build "$standalone" -j4 >&2
    : "${BENCH_DRIVER:=$standalone/bench-driver}"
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
for binary in "$LEVELEDIT" "$RIDDLEEDIT" "$BENCH_DRIVER"; do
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
  echo "run.sh: strace not found; the per-call redraw and start-up figures are left out" >&2
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/editors-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# shellcheck disable=SC2086  # BENCH_ARGS is split on purpose
"$BENCH_DRIVER" --leveledit "$LEVELEDIT" --riddleedit "$RIDDLEEDIT" --dir "$scratch" \
  "${strace_args[@]}" "${datfile_args[@]}" ${BENCH_ARGS:-}
