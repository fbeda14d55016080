#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs into a scratch folder and checks that a desktop finds the program:
# its entry and AppStream description validate, and every icon is there; and
# that the fonts the package brings leave other programs' fonts alone.
set -euo pipefail
build=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

cmake --install "$build" --prefix "$root/usr" >/dev/null
share=$root/usr/share
test -x "$root/usr/bin/penlark"
entry=$share/applications/org.penlark.Penlark.desktop
desktop-file-validate "$entry"
# Offered for plain text in "Open With", and given the files chosen there.
grep -qx 'MimeType=text/plain;' "$entry"
grep -qx 'Exec=penlark %F' "$entry"
appstreamcli validate --no-net "$share/metainfo/org.penlark.Penlark.metainfo.xml"
test -f "$share/icons/hicolor/scalable/apps/org.penlark.Penlark.svg"
for size in 16 32 48 64 128 256; do
    icon=$share/icons/hicolor/${size}x${size}/apps/org.penlark.Penlark.png
    # A PNG's width and height stand big-endian at bytes 16 to 23.
    test "$(od -An --endian=big -tu4 -j16 -N8 "$icon" | tr -s ' ')" = " $size $size"
done

# Installing the package must not change which face other programs get for
# Chinese: fontconfig's answers for the generic families are the same with and
# without the Chinese fonts it depends on or recommends. A group of
# alternatives installs nothing on a desktop that has one of them, so only
# single names count.
depends=$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_DEPENDS "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
test -n "$depends"
# The faces it recommends as well.
recommends=$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
grep -qw fonts-hanazono <<<"$recommends"
depends="$depends, $(tr ',' '\n' <<<"$recommends" | grep -v '|' | grep -o 'fonts-[a-z0-9-]*' | paste -sd,)"
chinese=()
while read -r package; do
    files=$(dpkg -L "$package" 2>/dev/null) || { echo "$package is not installed (run scripts/setup.sh)"; exit 1; }
    while read -r font; do
        if [[ $font =~ \.(ttf|ttc|otf)$ ]] && fc-query -f '%{lang}\n' "$font" | grep -qwE 'zh-(cn|sg|tw|hk)'; then
            chinese+=("$package")
            break
        fi
    done <<<"$files"
done < <(tr ',' '\n' <<<"$depends" | grep -v '|' | sed 's/([^)]*)//; s/^ *//; s/ *$//')
test ${#chinese[@]} -gt 0

# The system's configuration less those packages: their rules left out and
# their font files rejected.
owned=$(dpkg -L "${chinese[@]}")
{
    for rule in /etc/fonts/conf.d/*.conf; do
        grep -qxF "$rule" <<<"$owned" || echo "<include ignore_missing=\"yes\">$rule</include>"
    done
    echo '<selectfont><rejectfont>'
    grep -E '\.(ttf|ttc|otf)$' <<<"$owned" | sed 's|.*|<glob>&</glob>|'
    echo '</rejectfont></selectfont>'
} >"$root/rules"
sed -e "/<include[^>]*>conf\.d<\/include>/{r $root/rules" -e 'd}' /etc/fonts/fonts.conf >"$root/without.conf"
grep -q rejectfont "$root/without.conf"

# Each language a desktop may run in, and a Chinese character (中) to fall
# back for in any other.
changed=0
for family in sans-serif monospace serif; do
    for want in lang=zh-cn lang=zh-sg lang=zh-tw lang=zh-hk lang=ja lang=ko charset=4e2d; do
        without=$(FONTCONFIG_FILE=$root/without.conf fc-match -f '%{family[0]}' "$family:$want")
        with=$(fc-match -f '%{family[0]}' "$family:$want")
        if [ "$without" = "$with" ]; then
            continue
        elif [ "$family" = serif ]; then
            # A desktop with no Chinese serif face of its own gets the Kai
            # face's own rule, which offers it last of all for serif.
            echo "note: $family:$want gives $with, without ${chinese[*]} $without"
        else
            echo "$family:$want gives $with, without ${chinese[*]} $without"
            changed=1
        fi
    done
done
test "$changed" = 0
echo "installed and valid; the Chinese font dependencies (${chinese[*]}) leave the desktop's Chinese sans-serif and monospace faces as they were"
