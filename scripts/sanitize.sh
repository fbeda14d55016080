#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the whole project with sanitizers and runs the test suite there.
#
#   scripts/sanitize.sh            AddressSanitizer and UndefinedBehaviorSanitizer,
#                                  into build-asan/, the whole suite
#   scripts/sanitize.sh thread     ThreadSanitizer, into build-tsan/, the suite
#                                  without the integration tests
#
# Any report (a memory fault, undefined behaviour, a leak, a data race) ends
# its test with a failure. Leaks that stay inside Qt's and fontconfig's own
# libraries may be suppressed in scripts/lsan.supp; races reported inside
# Qt's or the system's libraries, which are not built for ThreadSanitizer,
# in scripts/tsan.supp, each with its reason. Further arguments go to ctest.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mode=address
if [ "${1:-}" = thread ] || [ "${1:-}" = address ]; then
    mode=$1
    shift
fi
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

if [ "$mode" = thread ]; then
    build="$root/build-tsan"
    flags="-fsanitize=thread -fno-omit-frame-pointer"
    labels=(-LE integration)
else
    build="$root/build-asan"
    flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
    labels=()
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
        -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
        -DCMAKE_SHARED_LINKER_FLAGS="$flags" -DCMAKE_MODULE_LINKER_FLAGS="$flags" >/dev/null
fi
if ! cmake --build "$build" -j"$(nproc)" >"$build/build.log" 2>&1; then
    cat "$build/build.log"
    exit 1
fi

export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# Qt and the system libraries are not built for ThreadSanitizer: their own
# accesses are not reported (QTest's watchdog, destroyed at exit while it is
# woken, otherwise is). Tests fork children that start threads (a save
# killed in a child, a child at its thread limit), which it otherwise refuses.
export TSAN_OPTIONS="suppressions=$root/scripts/tsan.supp:halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1:die_after_fork=0:print_suppressions=0"
cd "$build"
ctest --output-on-failure -j"$(nproc)" "${labels[@]}" "$@"
