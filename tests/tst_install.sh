#!/usr/bin/env bash
# The install into a program folder that already holds cards, a working folder and settings:
# the programs are replaced, nothing else there is touched. ./run builds only what it
# installs, ./test everything.
# Usage: tst_install.sh SOURCE_FOLDER BUILD_FOLDER
set -euo pipefail
src="$1"
build="$2"
home="$(mktemp -d)"
fake="$(mktemp -d)"
trap 'rm -rf "$home" "$fake"' EXIT

mkdir -p "$home/FILES" "$home/TEMP"
printf 'card' > "$home/FILES/Karta.tvn"
printf 'work' > "$home/TEMP/Karta.tbl"
for f in config.ini font.ini colw.ini cbar.ini winpos.ini; do printf 'kept %s' "$f" > "$home/$f"; done
for f in GTivona 7z.dll gtupdt.exe; do printf 'old' > "$home/$f"; done
before="$(cd "$home" && find FILES TEMP *.ini -type f -exec md5sum {} + | sort)"

GTIVONA_HOME="$home" "$src/tools/install.sh" "$build"

fail() { echo "FAIL: $*" >&2; exit 1; }
for f in GTivona 7z.dll gtupdt.exe; do
    cmp -s "$build/$f" "$home/$f" || fail "$f is not the built one"
done
[ -x "$home/GTivona" ] || fail "GTivona cannot be run"
after="$(cd "$home" && find FILES TEMP *.ini -type f -exec md5sum {} + | sort)"
[ "$before" = "$after" ] || fail "cards, working files or settings changed"
[ -z "$(find "$home" -maxdepth 1 -name '.install.*')" ] || fail "staging folder left behind"
extra="$(cd "$home" && ls -A | grep -v -x -e FILES -e TEMP -e GTivona -e 7z.dll -e gtupdt.exe -e '.*\.ini' || true)"
[ -z "$extra" ] || fail "unexpected files: $extra"
# Stand-ins for cmake and ctest that note what they are asked to build.
printf '#!/bin/sh\n[ "$1" = --build ] && echo "$*" >> "%s/builds"\nexit 0\n' "$fake" > "$fake/cmake"
printf '#!/bin/sh\nexit 0\n' > "$fake/ctest"
chmod +x "$fake/cmake" "$fake/ctest"
mkdir -p "$fake/build"
for script in run test; do
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM PATH="$fake:$PATH" GT_BUILD="$fake/build" \
        GTIVONA_HOME="$fake/home" "$src/$script" > /dev/null 2>&1 || true
done
builds="$(cat "$fake/builds" 2>/dev/null || true)"
[ "$(printf '%s\n' "$builds" | wc -l)" = 2 ] || fail "expected one build each: $builds"
printf '%s\n' "$builds" | sed -n 1p | grep -q -- '--target GTivona sevenzip gtupdt$' \
    || fail "./run builds more than it installs: $builds"
printf '%s\n' "$builds" | sed -n 2p | grep -q -v -- '--target' || fail "./test does not build everything: $builds"
echo "PASS"
