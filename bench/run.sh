#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds Penlark and its benchmarks in Release mode into build-bench/, runs
# them all on a private X server (Xvfb) and prints one table: each figure
# beside its goal. Figures are measured on this machine, never asserted:
# the script fails only when a benchmark cannot run.
#
#   bench/run.sh [--runs N]    N start-up runs of each program (7 when not given)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build-bench"
runs=7
if [ "${1:-}" = --runs ] && [ -n "${2:-}" ]; then
    runs=$2
fi

if ! command -v Xvfb >/dev/null; then
    echo "bench/run.sh needs Xvfb: run scripts/setup.sh, or apt-get install xvfb" >&2
    exit 1
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DPENLARK_BENCHMARKS=ON >/dev/null
fi
echo "Building into $build ..."
if ! cmake --build "$build" --target penlark bench_startup_penlark bench_startup_bare \
    bench_process bench_codec bench_document bench_longrun bench_memory bench_first_use \
    bench_save bench_recovery bench_idle bench_bare_window bench_folder >"$build/build.log" 2>&1; then
    cat "$build/build.log"
    exit 1
fi

runtime=$(mktemp -d)
source "$root/scripts/xvfb.sh"
start_xvfb 1280x1024x24
trap 'stop_xvfb; rm -rf "$runtime"' EXIT
export QT_QPA_PLATFORM=xcb
export LC_ALL=C.UTF-8
export XDG_RUNTIME_DIR="$runtime"

b="$build/bench"
# Timings on a busy machine are slower than its own: say how busy it was.
echo "load average before the run: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
printf '%-52s %18s %12s  %s\n' "what" "figure" "goal" "verdict"
printf '%s\n' "$(printf '%.0s-' $(seq 92))"
"$b/bench_process" startup "$runs" "$b/bench_startup_penlark" "$b/bench_startup_bare"
"$b/bench_process" firstuse "$runs" "$b/bench_first_use"
"$b/bench_document"
"$b/bench_codec"
"$b/bench_save"
"$b/bench_recovery"
"$b/bench_folder"
# Idle: Penlark from inside (About closed and open, a clock tick), then from
# outside beside a bare Qt window and mousepad where it is installed.
"$b/bench_idle" 20
"$b/bench_process" idle 30 penlark "$build/app/penlark"
"$b/bench_process" idle 30 "bare Qt window" "$b/bench_bare_window"
"$b/bench_process" idle 30 "bare Qt window with a clock" "$b/bench_bare_window" --clock
if command -v mousepad >/dev/null; then
    "$b/bench_process" idle 30 mousepad mousepad --disable-server
fi
"$b/bench_longrun"
"$b/bench_memory"

# Keys on the long lines timed from outside, the same way in Penlark and in
# gedit and mousepad where they are installed. This needs python3-xlib,
# xclip and dbus-run-session, which the program does not.
if /usr/bin/python3 -c 'import Xlib' 2>/dev/null && command -v xclip >/dev/null \
    && command -v dbus-run-session >/dev/null; then
    lines=$(mktemp -d)
    "$b/bench_document" --write-lines "$lines"
    export HOME="$lines"  # the other editors' settings stay in here
    for line in longline dashes uyghur mixed; do
        for editor in penlark gedit mousepad; do
            case $editor in
                penlark) command=("$build/app/penlark") ;;
                gedit) command=(gedit --standalone) ;;
                mousepad) command=(mousepad --disable-server) ;;
            esac
            command -v "${command[0]}" >/dev/null || continue
            # mousepad wraps no lines unless told; the others wrap by default.
            # Other programs of the session may print too: take our line.
            result=$(dbus-run-session -- sh -c \
                'gsettings set org.xfce.mousepad.preferences.view word-wrap true 2>/dev/null
                 exec /usr/bin/python3 "$@"' sh "$root/bench/keystroke_latency.py" \
                "$editor" "$lines/$line.txt" 12 -- "${command[@]}" 2>/dev/null \
                | grep -E "^$editor [0-9.]+ [0-9.]+$" | tail -n 1 || true)
            if [ -n "$result" ]; then
                read -r _ median slowest <<<"$result"
                goal="(peer)" verdict=""
                if [ "$editor" = penlark ]; then
                    goal="< 8 ms"
                    verdict=$(awk -v m="$median" 'BEGIN { print (m < 8 ? "pass" : "MISS") }')
                fi
                printf '%-52s %18s %12s  %s\n' "$line, key to screen: $editor (slowest $slowest)" \
                    "$median ms" "$goal" "$verdict"
            else
                printf '%-52s %18s\n' "$line, key to screen: $editor" "(no figure)"
            fi
        done
    done
    rm -rf "$lines"
else
    echo "(keys timed from outside: needs python3-xlib, xclip and dbus-run-session)"
fi
