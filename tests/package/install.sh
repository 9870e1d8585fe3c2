#!/bin/sh
# The Linux install: `cmake --install` into a fresh prefix puts the program
# in bin/, the module in its own folder under lib/, the frei0r plug-in in
# lib/frei0r-1, the GStreamer plug-in in GStreamer's folder under lib/, the
# OBS module and its locale file where OBS Studio looks, and nothing of the
# module beside the program; then the installed lumaglide (which must find
# the installed module), ffmpeg with the installed frei0r plug-in and
# GStreamer with the installed element run on the same frames, and must
# agree byte for byte.
#
# Usage: install.sh CMAKE BUILD_DIR CLIPS_DIR WORK_DIR MODULE_DIR OBS_DIR OBS_DATA_DIR GSTREAMER_DIR
set -eu
cmake=$1 build=$2 clips=$3 work=$4 moduleDir=$5 obsDir=$6 obsData=$7 gstreamerDir=$8
prefix=$work/prefix
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log"
for f in bin/lumaglide "$moduleDir/Lumaglide.so" lib/frei0r-1/lumaglide.so "$gstreamerDir/libgstlumaglide.so" \
    share/man/man1/lumaglide.1.gz \
    share/doc/lumaglide/copyright share/kdenlive/effects/frei0r_lumaglide.xml \
    share/shotcut/qml/filters/lumaglide/meta_lumaglide.qml share/shotcut/qml/filters/lumaglide/ui.qml \
    "$obsDir/lumaglide.so" "$obsData/locale/en-US.ini"; do
    [ -f "$prefix/$f" ] || { echo "FAILED: $f is not installed"; exit 1; }
done
if [ -e "$prefix/bin/Lumaglide.so" ]; then
    echo "FAILED: the module is installed beside the program"
    exit 1
fi

cd "$work"
ffmpeg -v error -nostdin -y -i "$clips/even.y4m" -pix_fmt bgra -f rawvideo in.bgra
line="16 235 25 30 60 80 0 20 30"
"$prefix/bin/lumaglide" --quiet --raw-xrgb 64x48 --config "$line" in.bgra expected.bgra
FREI0R_PATH="$prefix/lib/frei0r-1" ffmpeg -v error -nostdin -y -f rawvideo -pix_fmt bgra -s 64x48 -r 10 \
    -i in.bgra -vf "frei0r=filter_name=lumaglide:filter_params=$line" -f rawvideo -pix_fmt bgra out.bgra
cmp out.bgra expected.bgra
if cmp -s out.bgra in.bgra; then
    echo "FAILED: the installed plug-in changed nothing"
    exit 1
fi

# The installed element, from a registry of its own.
GST_PLUGIN_PATH="$prefix/$gstreamerDir" GST_REGISTRY="$work/gst-registry.bin" gst-launch-1.0 -q \
    filesrc location=in.bgra ! rawvideoparse format=bgra width=64 height=48 framerate=10/1 \
    ! lumaglide config="$line" ! filesink location=gst.bgra
cmp gst.bgra expected.bgra
echo "1 passed, 0 failed"
