#!/bin/sh
# The Debian package that CPack makes of the build: its name, exactly the
# files of the install layout (stripped binaries, the manual page with every
# setting, the copyright file), its control fields, and no error from
# lintian, Debian's package checker.
#
# Usage: debian.sh CPACK BUILD_DIR WORK_DIR MODULE_DIR OBS_DIR OBS_DATA_DIR GSTREAMER_DIR
set -eu
cpack=$1 build=$2 work=$3 moduleDir=$4 obsDir=$5 obsData=$6 gstreamerDir=$7
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" || {
    cat "$work/cpack.log"
    fail "cpack"
}
deb=$(ls "$work"/lumaglide_*_amd64.deb) || fail "no lumaglide_<version>_amd64.deb"

files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort | tr '\n' ' ')
expected=$(printf '%s\n' ./usr/bin/lumaglide "./usr/$moduleDir/Lumaglide.so" ./usr/lib/frei0r-1/lumaglide.so \
    "./usr/$gstreamerDir/libgstlumaglide.so" \
    ./usr/share/doc/lumaglide/changelog.gz ./usr/share/doc/lumaglide/copyright \
    ./usr/share/man/man1/lumaglide.1.gz ./usr/share/kdenlive/effects/frei0r_lumaglide.xml \
    ./usr/share/shotcut/qml/filters/lumaglide/meta_lumaglide.qml ./usr/share/shotcut/qml/filters/lumaglide/ui.qml \
    "./usr/$obsDir/lumaglide.so" "./usr/$obsData/locale/en-US.ini" |
    sort | tr '\n' ' ')
[ "$files" = "$expected" ] || fail "the package holds $files"

dpkg-deb -x "$deb" "$work/root"
for f in usr/bin/lumaglide "usr/$moduleDir/Lumaglide.so" usr/lib/frei0r-1/lumaglide.so "usr/$obsDir/lumaglide.so" \
    "usr/$gstreamerDir/libgstlumaglide.so"; do
    if readelf -S "$work/root/$f" | grep -q -e '\.symtab' -e '\.debug_'; then
        fail "$f is not stripped"
    fi
done
for setting in minBrightness maxBrightness dynamicity sceneChangeThreshold curveEnd startAngle sourceMode \
    curveStart endAngle; do
    zcat "$work/root/usr/share/man/man1/lumaglide.1.gz" | grep -q "^\.BI .* \" ($setting)\"\$" \
        || fail "the manual page does not list $setting"
done
grep -q "^License: GPL-2+" "$work/root/usr/share/doc/lumaglide/copyright" || fail "the copyright file"

for field in "Package: lumaglide" "Architecture: amd64" "Depends: .*libc6" "Depends: .*libobs0" "Recommends: ffmpeg" \
    "Section: video"; do
    dpkg-deb -f "$deb" | grep -q "^$field" || fail "no control field $field"
done

# Errors fail; what it warns of is shown.
report=$(lintian --fail-on error "$deb" 2>&1) || { echo "$report"; fail "lintian reports errors"; }
echo "$report" | grep -v "root privileges" || true
echo "1 passed, 0 failed"
