#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets with clang into build-fuzz/ and fuzzes each in
# turn, one process on one core, starting from its cases in fuzz/corpus/.
#
#   fuzz/run.sh --short        about 60 s over all targets (CI)
#   fuzz/run.sh [SECONDS]      each target for SECONDS (600 when not given)
#
# Fails on the first crash, hang (10 s on one input), sanitizer report or
# growth past 2 GB, naming the input that caused it. A crash input becomes a
# regression case by copying it into fuzz/corpus/<target>/; every run replays
# those cases before it fuzzes.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build-fuzz"
targets=(fuzz_codec fuzz_lines)

seconds=600
case "${1:-}" in
    --short) seconds=30 ;;
    '') ;;
    *[!0-9]*)
        echo "usage: fuzz/run.sh [--short | SECONDS]" >&2
        exit 2
        ;;
    *) seconds=$1 ;;
esac

probe='extern "C" int LLVMFuzzerTestOneInput(const unsigned char *, unsigned long) { return 0; }'
if ! command -v clang++ >/dev/null \
    || ! echo "$probe" | clang++ -x c++ -fsanitize=fuzzer,address,undefined - -o /dev/null 2>/dev/null; then
    echo "fuzz/run.sh needs clang with libFuzzer: run scripts/setup.sh," >&2
    echo "or apt-get install clang libclang-rt-14-dev" >&2
    exit 1
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPENLARK_FUZZ=ON >/dev/null
fi
cmake --build "$build" --target "${targets[@]}" >"$build/build.log" 2>&1 || {
    cat "$build/build.log"
    exit 1
}

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

status=0
for target in "${targets[@]}"; do
    work="$build/corpus/$target"
    logs="$build/logs/$target"
    artifacts="$build/artifacts/$target"
    mkdir -p "$work" "$logs" "$artifacts"
    seeds=("$root/fuzz/corpus/$target")
    if [ "$target" = fuzz_codec ]; then
        seeds+=("$root/tests/data")
    fi
    echo "== $target: ${seconds}s"
    # -jobs=1 -workers=1: one fuzzing process, its output in fuzz-0.log.
    if (cd "$logs" && rm -f fuzz-0.log && "$build/fuzz/$target" -jobs=1 -workers=1 \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
        -print_final_stats=1 -artifact_prefix="$artifacts/" "$work" "${seeds[@]}" \
        >/dev/null 2>&1); then
        grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$logs/fuzz-0.log" || true
    else
        status=1
        tail -n 60 "$logs/fuzz-0.log"
        echo "$target failed; the input is in $artifacts/." >&2
        echo "Keep it as a regression case: cp $artifacts/<file> fuzz/corpus/$target/" >&2
    fi
done
exit "$status"
