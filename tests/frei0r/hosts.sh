#!/bin/sh
# The plug-in from the build tree inside two real frei0r hosts, Debian's
# ffmpeg (its frei0r filter) and GStreamer (gst-launch-1.0 with the
# frei0r-filter-lumaglide element), on BGRA frames of the fade-and-cut clips:
# each output must equal, byte for byte, what `lumaglide --raw-xrgb` makes of
# the same frames with the same settings.
#
# Usage: hosts.sh BIN_DIR FREI0R_DIR CLIPS_DIR WORK_DIR
set -eu
bin=$1 plugins=$2 clips=$3 work=$4

# FREI0R_PATH names the folder that holds lumaglide.so itself.
export FREI0R_PATH="$plugins"
# A registry of its own, so that GStreamer scans this build's plug-in.
export GST_REGISTRY="$work/gst-registry.bin"
rm -rf "$work"
mkdir -p "$work"
cd "$work"

ff() { ffmpeg -v error -nostdin -y "$@"; }

# BGRA frames: the even and odd clips whole, and 48x17 cut from the even one.
# Debian 12's ffmpeg hands frei0r plug-ins frames whose rows are padded to 64
# bytes, so through ffmpeg only widths that are multiples of 16 keep their
# rows; GStreamer takes every width.
ff -i "$clips/even.y4m" -pix_fmt bgra -f rawvideo even.bgra
ff -i "$clips/odd.y4m" -pix_fmt bgra -f rawvideo odd.bgra
ff -i "$clips/even.y4m" -vf "format=bgra,crop=48:17:5:9" -f rawvideo wide.bgra

passed=0 failed=0

# check NAME CLIP SIZE CONFIG: the host's output in out.bgra against lumaglide's.
check() {
    if [ -n "$4" ]; then
        "$bin/lumaglide" --quiet --raw-xrgb "$3" --config "$4" "$2.bgra" expected.bgra
    else
        "$bin/lumaglide" --quiet --raw-xrgb "$3" "$2.bgra" expected.bgra
    fi
    if cmp -s out.bgra expected.bgra && ! cmp -s out.bgra "$2.bgra"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: $1 on $2 ($3): $(cmp out.bgra expected.bgra 2>&1 || true)"
    fi
    rm -f out.bgra expected.bgra
}

# ffmpeg: filter_params fills the parameters in order, split at '|'; the first
# is the settings line.
ffmpeg_run() {
    ff -f rawvideo -pix_fmt bgra -s "$2" -r 10 -i "$1.bgra" -vf "frei0r=filter_name=lumaglide$3" \
        -f rawvideo -pix_fmt bgra out.bgra
}

# The doubles of one setting each, and the settings they stand for.
doubles="0.2|0.8|0.5|0.1|0.3|0.7|1|0.05|0.9"
doubleSettings="51,204,50,10,77,175,2,13,225"

for c in even:64x48 wide:48x17; do
    clip=${c%%:*} size=${c#*:}
    ffmpeg_run $clip $size ""
    check "ffmpeg, default settings" $clip $size ""
    ffmpeg_run $clip $size ":filter_params=16 235 25 30 60 80 0 20 30"
    check "ffmpeg, settings line" $clip $size "16 235 25 30 60 80 0 20 30"
    ffmpeg_run $clip $size ":filter_params=Config(16\, 235\, 25\, 30\, 60\, 80\, 2\, 10\, 40)"
    check "ffmpeg, saved settings line" $clip $size "Config(16, 235, 25, 30, 60, 80, 2, 10, 40)"
    ffmpeg_run $clip $size ":filter_params=|$doubles"
    check "ffmpeg, doubles" $clip $size "$doubleSettings"
done

# GStreamer sets every property when the element starts, the nine settings
# after config: each takes effect only where it differs from the default, so
# config alone and the doubles alone both work.
gst_run() {
    clip=$1 size=$2
    shift 2
    gst-launch-1.0 -q filesrc location="$clip.bgra" \
        ! rawvideoparse format=bgra width="${size%x*}" height="${size#*x}" framerate=10/1 \
        ! frei0r-filter-lumaglide "$@" ! filesink location=out.bgra
}

for c in even:64x48 odd:33x17 wide:48x17; do
    clip=${c%%:*} size=${c#*:}
    gst_run $clip $size
    check "GStreamer, default settings" $clip $size ""
    gst_run $clip $size minimum-brightness=0.2 maximum-brightness=0.8 dynamicity=0.5 \
        scene-change-threshold=0.1 curve-end=0.3 start-angle=0.7 source=1 curve-start=0.05 end-angle=0.9
    check "GStreamer, doubles" $clip $size "$doubleSettings"
    gst_run $clip $size config="16 235 25 30 60 80 2 10 40"
    check "GStreamer, settings line" $clip $size "16 235 25 30 60 80 2 10 40"
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
