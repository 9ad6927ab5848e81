#!/usr/bin/env bash
# Builds the libFuzzer targets with clang++, replays the saved regressions and
# the seed corpus, then fuzzes each target for a bounded time.
#
#   tests/fuzz/run_fuzzers.sh [BUILD_DIR]      (default /tmp/fuzz-build)
#
# FUZZ_TOTAL_SECONDS (default 60) is shared out evenly among the targets.
# FUZZ_CXX picks the compiler (default clang++, else clang++-14).
# Prints "fuzz <target>: executions N, crashes K" per target; exits non-zero
# when anything crashed or failed a check, and 77 (skipped) without clang++
# or libFuzzer. The repository is not written to:
# fuzzing works on a temporary copy of each corpus, and the inputs of any
# crash are kept in a temporary directory that is named at the end.
set -u

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-/tmp/fuzz-build}"
total="${FUZZ_TOTAL_SECONDS:-60}"
targets=(key_decoder number_parser line_editor program_screen riddle_screen datfile_import datfile_show)

cxx="${FUZZ_CXX:-}"
if [[ -z "$cxx" ]]; then
    for candidate in clang++ clang++-14; do
        if command -v "$candidate" >/dev/null 2>&1; then
            cxx="$candidate"
            break
        fi
    done
fi
if [[ -z "$cxx" ]] || ! command -v "$cxx" >/dev/null 2>&1; then
    echo "run_fuzzers: skipped: clang++ not found (package clang)"
    exit 77
fi
# libFuzzer comes apart from clang (package libclang-rt-dev).
probe="$(mktemp -d "${TMPDIR:-/tmp}/fuzz-probe.XXXXXX")"
printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
    'extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }' >"$probe/probe.cpp"
if ! "$cxx" -fsanitize=fuzzer "$probe/probe.cpp" -o "$probe/probe" >"$probe/log" 2>&1; then
    echo "run_fuzzers: skipped: $cxx cannot link with libFuzzer (package libclang-rt-dev):"
    sed 's/^/    /' "$probe/log" | head -5
    rm -rf "$probe"
    exit 77
fi
rm -rf "$probe"

if ! [[ "$total" =~ ^[0-9]+$ ]] || (( total < 1 )); then
    echo "run_fuzzers: FUZZ_TOTAL_SECONDS must be a positive whole number, not '$total'" >&2
    exit 2
fi
per_target=$(( total / ${#targets[@]} ))
(( per_target < 1 )) && per_target=1

mkdir -p "$build" && build="$(cd "$build" && pwd)" || exit 2
configure=(cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DWARNINGS_AS_ERRORS=ON)
if [[ ! -f "$build/CMakeCache.txt" ]] && command -v ninja >/dev/null 2>&1; then
    configure+=(-G Ninja)
fi
if ! "${configure[@]}" >/dev/null || ! cmake --build "$build" --parallel 4 >/dev/null; then
    echo "run_fuzzers: building the fuzz targets in $build failed" >&2
    "${configure[@]}" >/dev/null 2>&1 && cmake --build "$build" --parallel 1 2>&1 | tail -40 >&2
    exit 2
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/fuzz-run.XXXXXX")"
failed=0
trap '(( failed )) || rm -rf "$work"' EXIT
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

# The lines of a libFuzzer log that tell what failed, and on which saved input.
summarize() {
    grep -E "^Running: " "$1" | tail -1
    grep -A1 "check failed" "$1" | head -2
    grep -E "runtime error:|ERROR: AddressSanitizer|^SUMMARY: " "$1" | head -2
}

# Replay: every saved input runs once; none may crash or fail a check.
for target in "${targets[@]}"; do
    inputs=()
    for dir in "$here/regressions/$target" "$here/corpus/$target"; do
        [[ -d "$dir" ]] || continue
        while IFS= read -r -d '' file; do inputs+=("$file"); done < <(find "$dir" -type f -print0 | sort -z)
    done
    if (( ${#inputs[@]} == 0 )); then
        echo "replay $target: no inputs"
        continue
    fi
    log="$work/$target.replay.log"
    if (cd "$work" && "$build/${target}_fuzzer" "${inputs[@]}") >"$log" 2>&1; then
        echo "replay $target: ${#inputs[@]} inputs, ok"
    else
        failed=1
        echo "replay $target: ${#inputs[@]} inputs, FAILED"
        summarize "$log" | sed 's/^/    /'
    fi
done

# Fuzzing, each target on a scratch copy of its corpus.
for target in "${targets[@]}"; do
    corpus="$work/$target.corpus"
    artifacts="$work/$target.crashes"
    mkdir -p "$corpus" "$artifacts"
    [[ -d "$here/corpus/$target" ]] && cp -R "$here/corpus/$target/." "$corpus/"
    log="$work/$target.fuzz.log"
    (cd "$work" && "$build/${target}_fuzzer" -max_total_time="$per_target" -timeout=30 \
        -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus") >"$log" 2>&1
    status=$?
    executions="$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$log" | tail -1)"
    crashes="$(find "$artifacts" -type f | wc -l)"
    if (( status != 0 && crashes == 0 )); then crashes=1; fi  # stopped without saving an input
    echo "fuzz $target: executions ${executions:-unknown}, crashes $crashes"
    if (( crashes > 0 )); then
        failed=1
        summarize "$log" | sed 's/^/    /'
        find "$artifacts" -type f | sed 's/^/    input: /'
        echo "    log: $log"
    fi
done

if (( failed )); then
    echo "run_fuzzers: failures found; inputs and logs kept in $work"
    exit 1
fi
echo "run_fuzzers: no crashes"
