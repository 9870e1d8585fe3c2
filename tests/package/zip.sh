#!/bin/sh
# The Windows ZIP, made by CPack from the build: it holds Lumaglide.vdf,
# lumaglide.exe, the licence and the text on the hosts, where the DLL goes and
# the script call, and nothing else; the unpacked lumaglide.exe runs the
# Lumaglide.vdf beside it and names the licence.
#
# Usage: zip.sh CMAKE CPACK BUILD_DIR WORK_DIR WINE
set -eu
cmake=$1 cpack=$2 build=$3 work=$4 wine=$5
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

"$cpack" --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log"
zip=$(ls "$work"/*.zip)
listed=$(cd "$work" && "$cmake" -E tar tf "$zip" | grep -v '/$' | sed 's|^[^/]*/||' | sort | tr '\n' ' ')
expected="INSTALL.txt LICENSE.txt Lumaglide.vdf lumaglide.exe "
if [ "$listed" != "$expected" ]; then
    echo "FAILED: $(basename "$zip") holds: $listed"
    exit 1
fi
mkdir "$work/unpacked"
(cd "$work/unpacked" && "$cmake" -E tar xf "$zip")
for text in plugins64 VirtualDub2 "instance\[0\].Config(" "GNU General Public License"; do
    if ! grep -q "$text" "$work"/unpacked/*/INSTALL.txt; then
        echo "FAILED: INSTALL.txt does not say $text"
        exit 1
    fi
done
if ! grep -q "GNU GENERAL PUBLIC LICENSE" "$work"/unpacked/*/LICENSE.txt; then
    echo "FAILED: LICENSE.txt is not the licence"
    exit 1
fi
if ! "$wine" "$work"/unpacked/*/lumaglide.exe --version | grep -q "GPL-2.0-or-later"; then
    echo "FAILED: lumaglide.exe --version names no licence"
    exit 1
fi
printed=$("$wine" "$work"/unpacked/*/lumaglide.exe --config "16 235 25 30 60 80 0 20 30" --print-config | tr -d '\r')
if [ "$printed" != "Config(16, 235, 25, 30, 60, 80, 0, 20, 30)" ]; then
    echo "FAILED: the unpacked lumaglide.exe printed: $printed"
    exit 1
fi
echo "1 passed, 0 failed"
