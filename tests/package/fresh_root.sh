#!/bin/sh
# The project on a machine that has nothing: a minimal Debian 12 root (apt,
# git and sudo alone, from the apt sources this machine uses), the source
# tree copied into the home of a new user, and there, as that user would,
#   1. scripts/demo, which must install what it needs (through sudo), build,
#      and leave its files in out/;
#   2. every command of the README's part for users, in its order, as it is
#      written (readme_commands.sh picks them), on an in.mp4 of the user's
#      own, with the frei0r hosts the README names installed: the one
#      command, the pipes, ffmpeg, GStreamer and MLT, the Debian package
#      made and installed, the install into /usr/local;
#   3. the Debian package that the README's commands made and installed:
#      the program, a pipe run, and the frei0r plug-in inside ffmpeg,
#      GStreamer and MLT without FREI0R_PATH, ffmpeg's output equal to the
#      build tree's `lumaglide --raw-xrgb` on the same frames, and the
#      GStreamer element without GST_PLUGIN_PATH; removed again, with none
#      of its files left behind;
#   4. many machines (many_machines.sh): GNU parallel running the installed
#      lumaglide over ssh, and the Slurm job script's tasks.
#
# It needs root, mmdebstrap and mounts; where it cannot have them it says so
# in one line and succeeds. The root's tarball is cached between runs (in
# LUMAGLIDE_CACHE, by default ~/.cache/lumaglide), keyed by the sources. The
# root lives under a temporary folder, with /proc, /sys and /dev bound into it
# read-only, and nothing is removed while anything is still mounted there.
#
# Usage: fresh_root.sh SOURCE_DIR
set -eu
source=$(cd "$1" && pwd)

skip() {
    echo "fresh root: not run: $*"
    exit 0
}
[ "$(id -u)" -eq 0 ] || skip "needs root"
command -v mmdebstrap >/dev/null || skip "needs mmdebstrap (scripts/install-deps test)"

work=$(mktemp -d "${TMPDIR:-/tmp}/lumaglide-fresh-root.XXXXXX")
root=$work/root

# The mounts under the root, deepest first.
mountsInRoot() { awk -v r="$root" '$5 == r || index($5, r "/") == 1 { print $5 }' /proc/self/mountinfo | sort -r; }

cleanup() {
    for m in $(mountsInRoot); do umount "$m" || umount -l "$m" || true; done
    if [ -n "$(mountsInRoot)" ]; then
        echo "fresh root: FAILED: cannot unmount everything in $root; it is left as it is" >&2
        exit 1
    fi
    rm -rf "$work"
}
trap 'cleanup' EXIT
trap 'exit 130' INT TERM

bind() {
    mkdir -p "$root$1"
    mount -o bind,ro "$1" "$root$1"
}

# The apt sources this machine uses, enabled ones only.
sources=""
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -s "$f" ] && sources="$sources $f"
done
[ -n "$sources" ] || skip "this machine has no apt sources"

cache=${LUMAGLIDE_CACHE:-${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/lumaglide}
key=$( (echo "bookworm apt git,sudo"; cat $sources) | sha256sum | cut -c1-16)
tarball=$cache/debian12-apt-$key.tar
if [ ! -s "$tarball" ]; then
    mkdir -p "$cache"
    echo "fresh root: making a minimal Debian 12 root (cached in $tarball)"
    # mmdebstrap tells a tarball by its name's ending.
    part=$cache/part-$key.tar
    # shellcheck disable=SC2086
    if ! mmdebstrap --quiet --variant=apt --include=git,sudo bookworm "$part" $sources >"$work/mmdebstrap.log" 2>&1; then
        tail -5 "$work/mmdebstrap.log"
        rm -rf "$part"
        skip "mmdebstrap could not make a root (see above)"
    fi
    mv "$part" "$tarball"
fi

mkdir -p "$root"
tar -xf "$tarball" -C "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf"
for d in /proc /sys /dev; do
    bind "$d" 2>/dev/null || skip "cannot bind $d into a root here"
done

# A new user, who may use sudo, as the README's reader is; apt's questions
# are answered yes, as that reader would.
clone=/home/alice/lumaglide
chroot "$root" /usr/sbin/useradd --create-home --shell /bin/sh alice
echo 'alice ALL=(ALL) NOPASSWD:ALL' >"$root/etc/sudoers.d/alice"
echo 'APT::Get::Assume-Yes "true";' >"$root/etc/apt/apt.conf.d/90yes"

# The source tree as a clone holds it: tracked files and new ones, not the
# ignored build and output folders.
mkdir "$root$clone"
(cd "$source" && git ls-files -z --cached --others --exclude-standard | xargs -0 -r cp --parents -t "$root$clone")
chroot "$root" chown -R alice:alice "$clone"

# A command in the root, as root with a clean environment, stopped after
# SECONDS: inRoot SECONDS COMMAND...
inRoot() {
    limit=$1
    shift
    chroot "$root" /usr/bin/timeout "$limit" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
        LANG=C.UTF-8 "$@"
}
# The same as the new user, in the clone, with the folders of PATH_FIRST
# (each followed by ":") before the usual ones: asUser SECONDS PATH_FIRST COMMAND...
asUser() {
    limit=$1 first=$2
    shift 2
    chroot "$root" /usr/bin/timeout "$limit" /usr/sbin/runuser -u alice -- /usr/bin/env -i \
        PATH="${first}/usr/local/bin:/usr/bin:/bin" HOME=/home/alice LANG=C.UTF-8 sh -c 'cd "$0" && exec "$@"' \
        "$clone" "$@"
}

started=$(date +%s)
if ! asUser 1800 "" scripts/demo >"$work/demo.log" 2>&1; then
    tail -20 "$work/demo.log"
    echo "fresh root: FAILED: scripts/demo failed on a fresh Debian 12"
    exit 1
fi
outputs=$(cd "$root$clone/out" 2>/dev/null && find . -type f -size +0 | sort | tr '\n' ' ')
[ -n "$outputs" ] || { echo "fresh root: FAILED: scripts/demo left no files in out/"; exit 1; }
echo "fresh root: scripts/demo passed in $(($(date +%s) - started)) s and left: $outputs"

# The frei0r hosts the README names, and what GStreamer needs to read an
# MP4.
inRoot 900 sh -c 'DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
    gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad \
    gstreamer1.0-libav melt' >"$work/hosts.log" 2>&1 \
    || { tail -5 "$work/hosts.log"; echo "fresh root: FAILED: installing the frei0r hosts"; exit 1; }

failed=0
check() {
    name=$1
    shift
    if "$@" >"$work/check.log" 2>&1; then
        echo "fresh root: $name: ok"
    else
        tail -5 "$work/check.log"
        echo "fresh root: $name: FAILED"
        failed=$((failed + 1))
    fi
}

# The README's commands, in order, on the user's own in.mp4 (one with
# sound), the program from the demo's build until the package is installed.
check "in.mp4 made" asUser 300 "" ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=320x240:rate=25:duration=2 \
    -f lavfi -i sine=duration=2 -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest in.mp4
sh "$source/tests/package/readme_commands.sh" "$source/README.md" "$root/readme"
first="$clone/build/native/bin:"
for command in "$root"/readme/*.sh; do
    name=$(head -n 1 "$command" | sed "s/^FREI0R_PATH=[^ ]* //" | cut -c1-60)
    check "README: $name" asUser 900 "$first" sh -e "/readme/${command##*/}" </dev/null
    grep -q "apt-get install ./build" "$command" && first=""  # from now on, the package's program
done
[ "$failed" -eq 0 ] || { echo "fresh root: FAILED: $failed of the README's commands"; exit 1; }

# The package that the README's commands installed.
deb=$(basename "$(ls "$root$clone"/build/native/lumaglide_*_amd64.deb)")
mkdir "$root/pkg"
cp "$root$clone/build/native/$deb" "$root/pkg/"
check "package: installed" inRoot 300 dpkg -s lumaglide
inRoot 300 dpkg -L lumaglide >"$work/files" || true

# Frames made in the root; what the build tree's program makes of them.
line="16 235 25 30 60 80 0 20 30"
inRoot 300 ffmpeg -v error -nostdin -y -f lavfi -i "testsrc2=size=64x48:rate=10:duration=2" \
    -vf "eq=contrast=0.4:brightness=-0.2" -pix_fmt yuv420p -f yuv4mpegpipe /pkg/in.y4m
inRoot 300 ffmpeg -v error -nostdin -y -i /pkg/in.y4m -pix_fmt bgra -f rawvideo /pkg/in.bgra
tree=$clone/build/native/bin/lumaglide
inRoot 300 $tree --quiet --config "$line" /pkg/in.y4m /pkg/expected.y4m
inRoot 300 $tree --quiet --raw-xrgb 64x48 --config "$line" /pkg/in.bgra /pkg/expected.bgra
inRoot 300 $tree --quiet --raw-xrgb 64x48 /pkg/in.bgra /pkg/default.bgra

check "package: lumaglide --version" inRoot 300 sh -c 'lumaglide --version | grep -q GPL-2.0-or-later'
check "package: a pipe run" inRoot 300 sh -c "lumaglide --config '$line' < /pkg/in.y4m > /pkg/pipe.y4m"
check "package: the pipe run's frames" cmp "$root/pkg/pipe.y4m" "$root/pkg/expected.y4m"
check "package: ffmpeg's frei0r filter" inRoot 300 ffmpeg -v error -nostdin -y -f rawvideo -pix_fmt bgra -s 64x48 -r 10 \
    -i /pkg/in.bgra -vf "frei0r=filter_name=lumaglide:filter_params=$line" -f rawvideo -pix_fmt bgra /pkg/ffmpeg.bgra
check "package: ffmpeg's frames = lumaglide --raw-xrgb" cmp "$root/pkg/ffmpeg.bgra" "$root/pkg/expected.bgra"
check "package: gst-inspect-1.0 frei0r-filter-lumaglide" inRoot 300 gst-inspect-1.0 frei0r-filter-lumaglide
check "package: GStreamer runs it" inRoot 300 gst-launch-1.0 -q filesrc location=/pkg/in.bgra \
    ! rawvideoparse format=bgra width=64 height=48 framerate=10/1 ! frei0r-filter-lumaglide \
    ! filesink location=/pkg/gst.bgra
check "package: GStreamer's frames = lumaglide --raw-xrgb" cmp "$root/pkg/gst.bgra" "$root/pkg/default.bgra"
# The GStreamer element, where GStreamer finds it without GST_PLUGIN_PATH:
# its description (kept in build/fresh_root/ for reading), and 4:2:0 and
# XRGB frames equal to the build tree's program's.
check "package: gst-inspect-1.0 lumaglide" inRoot 300 sh -c 'gst-inspect-1.0 lumaglide >/pkg/inspect.txt'
mkdir -p "$source/build/fresh_root" && cp "$root/pkg/inspect.txt" "$source/build/fresh_root/gst-inspect-lumaglide.txt" || true
inRoot 300 ffmpeg -v error -nostdin -y -i /pkg/in.y4m -f rawvideo -pix_fmt yuv420p /pkg/in.i420
inRoot 300 ffmpeg -v error -nostdin -y -i /pkg/expected.y4m -f rawvideo -pix_fmt yuv420p /pkg/expected.i420
for f in i420:i420 bgra:bgra; do
    check "package: gst-launch-1.0 ... ! lumaglide ! ... (${f%%:*})" inRoot 300 gst-launch-1.0 -q \
        filesrc location=/pkg/in.${f#*:} ! rawvideoparse format=${f%%:*} width=64 height=48 framerate=10/1 \
        ! lumaglide config="$line" ! filesink location=/pkg/element.${f#*:}
    check "package: the element's ${f%%:*} frames = lumaglide's" cmp "$root/pkg/element.${f#*:}" \
        "$root/pkg/expected.${f#*:}"
done
check "package: melt -query filter=frei0r.lumaglide" inRoot 300 sh -c 'melt -query filter=frei0r.lumaglide | grep -q "identifier: frei0r.lumaglide"'
check "package: melt runs it" inRoot 300 sh -c 'melt -quiet /pkg/in.y4m -filter frei0r.lumaglide -consumer avformat:/pkg/melt.y4m && test -s /pkg/melt.y4m'

# Many machines: GNU parallel over ssh on the root's own loopback, and the
# Slurm job script's tasks (a script of its own).
if sh "$source/tests/package/many_machines.sh" "$root" "$source" >"$work/many.log" 2>&1; then
    sed -n 's/^many machines: /fresh root: many machines: /p' "$work/many.log"
else
    tail -40 "$work/many.log"
    echo "fresh root: many machines: FAILED"
    failed=$((failed + 1))
fi

# Removed, nothing of it stays.
check "package: apt-get remove lumaglide" inRoot 300 sh -c 'DEBIAN_FRONTEND=noninteractive apt-get remove -y lumaglide'
left=""
# Files must be gone, and folders too unless something else keeps them.
while read -r f; do
    if [ -d "$root$f" ]; then
        [ -z "$(ls -A "$root$f")" ] && left="$left $f"
    elif [ -e "$root$f" ]; then
        left="$left $f"
    fi
done <"$work/files"
[ -s "$work/files" ] || left=" (dpkg -L listed nothing)"
if [ -z "$left" ]; then
    echo "fresh root: package: removal left none of its $(wc -l <"$work/files") paths"
else
    echo "fresh root: package: removal left:$left: FAILED"
    failed=$((failed + 1))
fi

[ "$failed" -eq 0 ] || { echo "fresh root: FAILED: $failed package checks"; exit 1; }
echo "fresh root: passed"
