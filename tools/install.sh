#!/usr/bin/env bash
# Installs the built programs into the program folder: GTIVONA_HOME, by default ~/GTivona.
# GTivona, "7z.dll" and gtupdt.exe replace the old ones there; the cards (FILES/), the working
# folder (TEMP/) and the settings files beside them are never touched.
# Usage: tools/install.sh BUILD_FOLDER
set -euo pipefail

build="${1:?usage: $0 BUILD_FOLDER}"
home="${GTIVONA_HOME:-$HOME/GTivona}"
mkdir -p "$home"
# Staged on the same file system, then each file renamed over the old one: a GTivona that
# runs from there keeps the file it started from, and no file is ever half-written.
stage="$(mktemp -d "$home/.install.XXXXXX")"
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage" >/dev/null
for file in "$stage"/* ; do
    [ -e "$file" ] || continue
    mv -f "$file" "$home/"
done
