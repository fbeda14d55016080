#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Takes the README's screenshots as a user would see the program: opens a
# GBK file through the Open dialog, then the About window, on a private X
# server. Needs xvfb, xdotool and imagemagick; run ./run.sh's set-up first.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
program=${1:-$here/../build/app/penlark}
work=$(mktemp -d)

source "$here/../scripts/xvfb.sh"
start_xvfb
trap 'stop_xvfb; rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=xcb

iconv -f UTF-8 -t GBK >"$work/sample.txt" <<'TEXT'
春天的早晨

推开窗，院子里的海棠开了一树，风一吹，花瓣落在石阶上。
远处传来卖豆浆的吆喝声，街道慢慢醒来。
我把昨夜写下的几行字重新读了一遍，又添上一句：
“日子不必匆忙，认真生活就好。”
TEXT

"$program" &
app=$!
# The program's newest visible window other than the ones already known.
window() {
    for _ in $(seq 100); do
        for id in $(xdotool search --onlyvisible --pid "$app" 2>/dev/null); do
            case " $* " in *" $id "*) ;; *) echo "$id"; return ;; esac
        done
        sleep 0.1
    done
    echo "no new window" >&2
    exit 1
}
main=$(window)
sleep 1

# The Open button is the second on the toolbar; its dialog takes the name typed.
read -r x y < <(xdotool getwindowgeometry "$main" | awk '/Position/ {split($2, p, ","); print p[1], p[2]}')
xdotool mousemove $((x + 49)) $((y + 36)) click 1
window "$main" >/dev/null
sleep 0.5
xdotool type --delay 20 "$work/sample.txt"
xdotool key Return
sleep 1
xdotool mousemove $((x + 300)) $((y + 200))
import -window "$main" "$here/main-window.png"

xdotool mousemove $((x + 477)) $((y + 36)) click 1
about=$(window "$main")
sleep 2
import -window "$about" "$here/about-window.png"

kill $app
echo "wrote $here/main-window.png and $here/about-window.png"
