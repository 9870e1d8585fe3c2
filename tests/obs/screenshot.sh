#!/bin/sh
# OBS Studio itself, under Xvfb with Mesa's software renderer, with the
# module from the build tree as a user's plug-in: a scene whose media source
# "Clip" (a dim, flat still) has the Lumaglide filter, and the filters window
# of that source open on the filter's panel (opened by the test module
# lumaglide_test_panel). Leaves the screenshot in SHOT.
#
# OBS Studio runs in a network namespace of its own where the system allows
# one, so that its plug-ins' update checks reach nothing.
#
# Usage: screenshot.sh PLUGIN_DIR TEST_PLUGIN_DIR SHOT WORK_DIR LIMIT
# (LIMIT: the seconds within which OBS Studio and every wait end.)
set -eu
plugin=$1 testPlugin=$2 shot=$3 work=$4 limit=$5
rm -rf "$work"
mkdir -p "$work"
xvfb= obs=
cleanup() {
    [ -n "$obs" ] && kill "$obs" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*"; [ -f "$work/obs.log" ] && tail -20 "$work/obs.log"; exit 1; }
# Waits up to $2 seconds for the command $1 to succeed.
within() {
    n=0
    until eval "$1" >/dev/null 2>&1; do
        n=$((n + 1))
        [ "$n" -le "$2" ] || return 1
        sleep 1
    done
}

config=$work/config/obs-studio
mkdir -p "$config/basic/scenes" "$config/basic/profiles/Test" "$config/plugins"
ln -s "$plugin" "$config/plugins/lumaglide"
ln -s "$testPlugin" "$config/plugins/lumaglide_test_panel"
ffmpeg -v error -nostdin -y -f lavfi -i "testsrc2=size=320x180:rate=30:duration=1,eq=contrast=0.35:brightness=-0.25" \
    -frames:v 1 "$work/still.png"
ffmpeg -v error -nostdin -y -loop 1 -i "$work/still.png" -t 2 -r 30 -pix_fmt yuv420p "$work/clip.mp4"

cat >"$config/global.ini" <<INI
[General]
FirstRun=true
EnableAutoUpdates=false

[Basic]
Profile=Test
ProfileDir=Test
SceneCollection=Lumaglide
SceneCollectionFile=Lumaglide
INI
cat >"$config/basic/profiles/Test/basic.ini" <<INI
[General]
Name=Test

[Video]
BaseCX=640
BaseCY=360
OutputCX=640
OutputCY=360
FPSType=0
FPSCommon=30
INI
cat >"$config/basic/scenes/Lumaglide.json" <<JSON
{"name": "Lumaglide", "current_scene": "Scene", "current_program_scene": "Scene", "scene_order": [{"name": "Scene"}],
 "sources": [
  {"id": "ffmpeg_source", "name": "Clip", "uuid": "6b2f8a52-0d5e-4c11-9a57-3f0c8e1d2a01",
   "settings": {"is_local_file": true, "local_file": "$work/clip.mp4", "looping": true},
   "filters": [{"id": "lumaglide_filter", "name": "Lumaglide", "uuid": "6b2f8a52-0d5e-4c11-9a57-3f0c8e1d2a02",
                "settings": {"config": "Config(16, 235, 25, 30, 60, 80, 1, 20, 30)"}}]},
  {"id": "scene", "name": "Scene", "uuid": "6b2f8a52-0d5e-4c11-9a57-3f0c8e1d2a03",
   "settings": {"id_counter": 1, "items": [{"name": "Clip", "source_uuid": "6b2f8a52-0d5e-4c11-9a57-3f0c8e1d2a01",
                 "id": 1, "visible": true, "pos": {"x": 0, "y": 0}, "scale": {"x": 2, "y": 2}, "align": 5}]}}]}
JSON

# Xvfb picks a free display and writes its number once it accepts clients.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
read -r number <"$work/display"
export DISPLAY=":$number"

isolated=
if unshare -n true 2>/dev/null; then isolated="unshare -n"; fi
XDG_CONFIG_HOME=$work/config LIBGL_ALWAYS_SOFTWARE=1 QT_QPA_PLATFORM=xcb \
    $isolated timeout "$limit" obs --multi --collection Lumaglide --profile Test >"$work/obs.log" 2>&1 &
obs=$!

within "grep -q 'lumaglide test. filters window of Clip opened' '$work/obs.log'" "$limit" ||
    fail "OBS Studio did not open the filters window"
grep -q "^info: \[lumaglide\] kernels: " "$work/obs.log" || fail "OBS Studio did not load the module"
grep -q "Lumaglide filter made" "$work/obs.log" || fail "OBS Studio did not make the filter: $(grep 'lumaglide test' "$work/obs.log")"
within "xwininfo -name \"Filters for 'Clip'\" | grep -q IsViewable" "$limit" || fail "the filters window is not shown"
# Tall enough for the whole panel (there is no window manager to place it).
xdotool search --name "Filters for 'Clip'" windowmove 0 0 windowsize 1100 1010
# Time for Qt to paint the window and for a few frames to pass the filter.
sleep 3
mkdir -p "$(dirname "$shot")"
ffmpeg -v error -nostdin -y -f x11grab -video_size 1280x1024 -i "$DISPLAY" -frames:v 1 "$shot"
[ -s "$shot" ] || fail "no screenshot"
kill "$obs" 2>/dev/null || true
within "! kill -0 $obs" "$limit" || kill -9 "$obs" 2>/dev/null || true
obs=
echo "screenshot: $shot"
echo "1 passed, 0 failed"
