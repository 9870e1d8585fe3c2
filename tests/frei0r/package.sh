#!/bin/sh
# The Windows ZIP, made by CPack from the build: it holds Lumaglide.vdf,
# lumaglide.exe and the text on where the DLL goes, and nothing else; the
# unpacked lumaglide.exe runs the Lumaglide.vdf beside it.
#
# Usage: package.sh CMAKE CPACK BUILD_DIR WORK_DIR WINE
set -eu
cmake=$1 cpack=$2 build=$3 work=$4 wine=$5
rm -rf "$work"
mkdir -p "$work"

"$cpack" --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log"
zip=$(ls "$work"/*.zip)
listed=$(cd "$work" && "$cmake" -E tar tf "$zip" | grep -v '/$' | sed 's|^[^/]*/||' | sort | tr '\n' ' ')
expected="INSTALL.txt Lumaglide.vdf lumaglide.exe "
if [ "$listed" != "$expected" ]; then
    echo "FAILED: $(basename "$zip") holds: $listed"
    exit 1
fi
mkdir "$work/unpacked"
(cd "$work/unpacked" && "$cmake" -E tar xf "$zip")
if ! grep -q plugins64 "$work"/unpacked/*/INSTALL.txt; then
    echo "FAILED: INSTALL.txt does not say where the DLL goes"
    exit 1
fi
printed=$("$wine" "$work"/unpacked/*/lumaglide.exe --config "16 235 25 30 60 80 0 20 30" --print-config | tr -d '\r')
if [ "$printed" != "Config(16, 235, 25, 30, 60, 80, 0, 20, 30)" ]; then
    echo "FAILED: the unpacked lumaglide.exe printed: $printed"
    exit 1
fi
echo "1 passed, 0 failed"
