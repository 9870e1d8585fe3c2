#!/bin/sh
# The build tree's plug-in in GStreamer's own tools: gst-inspect-1.0 documents
# its pads, every format and every property, and gst-launch-1.0 pipelines
# with the lumaglide element give, byte for byte, what the command line makes
# of the same frames with the same settings; a settings line that is refused,
# and a kernel set asked for that does not run, are said as gst-launch says
# warnings.
#
# Usage: launch.sh BIN_DIR PLUGIN_DIR CLIPS_DIR WORK_DIR
set -eu
bin=$(cd "$1" && pwd) plugins=$(cd "$2" && pwd) clips=$(cd "$3" && pwd) work=$4

# A registry of its own, so that GStreamer scans this build's plug-in.
export GST_PLUGIN_PATH="$plugins" GST_REGISTRY="$work/gst-registry.bin"
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
cd "$work"

passed=0 failed=0
ok() { passed=$((passed + 1)); }
failure() { failed=$((failed + 1)); echo "FAILED: $*"; }

gst-inspect-1.0 lumaglide >inspect.txt 2>&1 || { cat inspect.txt; failure "gst-inspect-1.0 lumaglide"; }
for line in "SINK template: 'sink'" "SRC template: 'src'" "License                  GPL" \
    "Klass                    Filter/Effect/Video"; do
    if grep -q "$line" inspect.txt; then ok; else failure "gst-inspect-1.0 does not say $line"; fi
done
for format in I420 YV12 NV12 NV21 Y42B Y444 YUY2 UYVY YVYU I420_10LE I420_12LE I422_10LE Y444_10LE P010_10LE \
    BGRx BGRA RGBx RGBA xRGB ARGB xBGR ABGR GRAY8; do
    if grep -q "(string)$format\b" inspect.txt; then ok; else failure "gst-inspect-1.0 does not list $format"; fi
done
for property in min-brightness max-brightness dynamicity scene-change-threshold curve-end start-angle \
    source-mode curve-start end-angle config range; do
    if grep -q "^  $property *: [A-Z]" inspect.txt; then ok; else failure "gst-inspect-1.0 does not describe $property"; fi
done

ffmpeg -v error -nostdin -y -i "$clips/even.y4m" -f rawvideo -pix_fmt yuv420p even.i420

# run NAME FORMAT SIZE INPUT "ELEMENT PROPERTIES" "LUMAGLIDE OPTIONS": the
# pipeline's output against lumaglide's on the same frames.
run() {
    name=$1 format=$2 size=$3 input=$4 properties=$5 options=$6
    # shellcheck disable=SC2086
    gst-launch-1.0 -q filesrc location="$input" \
        ! rawvideoparse format="$format" width="${size%x*}" height="${size#*x}" framerate=10/1 \
        ! lumaglide $properties ! filesink location=out.raw >launch.log 2>&1 || cat launch.log
    if [ "$format" = i420 ]; then
        # shellcheck disable=SC2086
        "$bin/lumaglide" --quiet $options "$clips/even.y4m" expected.y4m 2>>cli.log
        ffmpeg -v error -nostdin -y -i expected.y4m -f rawvideo -pix_fmt yuv420p expected.raw
    else
        # shellcheck disable=SC2086
        "$bin/lumaglide" --quiet --raw-xrgb "$size" $options "$input" expected.raw 2>>cli.log
    fi
    if cmp -s out.raw expected.raw && ! cmp -s out.raw "$input"; then
        ok
    else
        failure "$name: $(cmp out.raw expected.raw 2>&1 || true)"
    fi
    rm -f out.raw expected.raw expected.y4m
}

# rawvideoparse's I420 caps carry GStreamer's default colorimetry, the
# limited range, as the clip's header says XCOLORRANGE=LIMITED.
run "I420, defaults" i420 64x48 even.i420 "" ""
run "I420, a settings line" i420 64x48 even.i420 "config=\"16 235 25 30 60 80 0 20 30\"" \
    "--config 16,235,25,30,60,80,0,20,30"
run "I420, range full and settings" i420 64x48 even.i420 "range=full min-brightness=10 source-mode=median" \
    "--range full --min-brightness 10 --source-mode 2"
run "BGRx, defaults" bgrx 64x48 "$clips/even.bgr0" "" ""
run "BGRx, odd size, settings" bgrx 33x17 "$clips/odd.bgr0" "dynamicity=50 curve-end=60 end-angle=30" \
    "--dynamicity 50 --curve-end 60 --end-angle 30"

# A refused settings line: a warning that names it, and the frames go on.
if gst-launch-1.0 videotestsrc num-buffers=3 ! lumaglide config="16 235" ! fakesink >warn.log 2>&1 &&
    grep -q "WARNING: from element .*lumaglide.*config takes seven to nine values" warn.log; then
    ok
else
    cat warn.log
    failure "a refused settings line is not said"
fi

# A kernel set asked for that is no set: said as a warning, the best set runs.
if LUMAGLIDE_KERNELS=avx9 gst-launch-1.0 videotestsrc num-buffers=3 ! lumaglide ! fakesink >kernels.log 2>&1 &&
    grep -q "WARNING: from element .*lumaglide.*LUMAGLIDE_KERNELS=avx9 names no kernel set" kernels.log; then
    ok
else
    cat kernels.log
    failure "a refused kernel set is not said"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
