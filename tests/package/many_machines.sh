#!/bin/sh
# Many machines, for real, on the fresh root that fresh_root.sh made and
# installed the package in: an ssh server on the root's loopback (in a
# network namespace of its own, so that nothing else on this machine is
# reached and its port is free), and GNU parallel running lumaglide over
# ssh on small clips, with the README's commands:
#   1. a shared folder (--workdir): every OUTPUT made, the broken clip failing
#      in the joblog; run again with --resume-failed, only that one runs;
#   2. files sent and brought back (--transferfile, --return, --cleanup),
#      nothing left on the far side;
#   3. the Slurm job script of packaging/slurm, run as Slurm runs each task
#      (SLURM_ARRAY_TASK_ID 1 to N; Slurm itself is not run here).
# Names with spaces and a leading dash throughout. Prints the commands and
# the joblogs; exits 1 when a check fails.
#
# Usage: many_machines.sh ROOT SOURCE_DIR   (as root)
set -eu
root=$1
source=$2
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

in_root timeout 900 sh -c 'DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
    openssh-server openssh-client parallel rsync' >"$root/tmp/many-apt.log" 2>&1 ||
    { tail -5 "$root/tmp/many-apt.log"; echo "many machines: FAILED: installing ssh and GNU parallel"; exit 1; }
# Names resolve without a network.
grep -qs localhost "$root/etc/hosts" || printf '127.0.0.1\tlocalhost\n' >>"$root/etc/hosts"
mkdir -p "$root/many"
cp "$source/packaging/slurm/lumaglide-array.sh" "$root/many/"

cat >"$root/many/run.sh" <<'EOF'
set -u
failed=0
ok() { echo "many machines: $1: ok"; }
no() { echo "many machines: $1: FAILED"; failed=$((failed + 1)); }
# Frames of a media file, counted by decoding it.
frames() { ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1"; }
streams() { ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$1" | tr '\n' ' '; }
# Each OUTPUT there, whole (its frames) and with its audio.
outputs() {
    for name in "a clip.mp4" "-dash.mp4" "b.mp4"; do
        [ "$(frames "$1/$name")" = 14 ] && [ "$(streams "$1/$name")" = "video audio " ] || return 1
    done
    [ ! -e "$1/broken.mp4" ] && [ -z "$(ls -A "$1" | grep '\.part$')" ]
}
run() { echo "\$ $*"; "$@"; }

# The clips: three good ones, one broken.
mkdir -p /many/videos && cd /many/videos
for name in "a clip" "-dash" b; do
    ffmpeg -v error -nostdin -y -f lavfi -i "testsrc2=size=64x48:rate=10:duration=1.4,eq=contrast=0.45:brightness=-0.15" \
        -f lavfi -i "sine=frequency=440:duration=1.4" -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest "./$name.mp4"
done
echo "not a video" >broken.mp4

# The far side: an ssh server on 127.0.0.1:2222, known as lumahost.
mkdir -p /run/sshd /root/.ssh
ssh-keygen -A >/dev/null
ssh-keygen -q -t ed25519 -N '' -f /root/.ssh/id_ed25519 <&-
cp /root/.ssh/id_ed25519.pub /root/.ssh/authorized_keys
printf 'Host lumahost\n  HostName 127.0.0.1\n  Port 2222\n  StrictHostKeyChecking accept-new\n  BatchMode yes\n' \
    >/root/.ssh/config
chmod 600 /root/.ssh/config /root/.ssh/authorized_keys
/usr/sbin/sshd -p 2222 -o ListenAddress=127.0.0.1 -o PidFile=/run/many-sshd.pid -o UsePAM=no -o PrintMotd=no
# The server goes when this script does, however it ends.
trap 'kill "$(cat /run/many-sshd.pid)" 2>/dev/null' EXIT
trap 'exit 1' INT TERM
ssh lumahost true && ok "ssh to lumahost" || no "ssh to lumahost"

# 1. A shared folder: the far side works in the same folder.
run parallel --sshlogin 2/lumahost --workdir /many/videos --joblog /many/shared.log \
    lumaglide --quiet --output-dir corrected -- {} ::: *.mp4
status=$?
cat /many/shared.log
[ "$status" = 1 ] && [ "$(awk 'NR > 1 && $7 == 0' /many/shared.log | wc -l)" = 3 ] &&
    grep -q "broken.mp4$" /many/shared.log && outputs corrected && ok "shared folder" || no "shared folder"
run parallel --sshlogin 2/lumahost --workdir /many/videos --joblog /many/shared.log --resume-failed \
    lumaglide --quiet --output-dir corrected -- {} ::: *.mp4
[ "$(awk 'NR > 1' /many/shared.log | wc -l)" = 5 ] && tail -n 1 /many/shared.log | grep -q "broken.mp4$" &&
    ok "--resume-failed runs the failed one alone" || no "--resume-failed runs the failed one alone"

# 2. Files sent over and the OUTPUT brought back.
mkdir -p /many/local && cp /many/videos/*.mp4 /many/local/ && cd /many/local
run parallel --sshlogin 2/lumahost --workdir ... --transferfile {} --return corrected --cleanup \
    --joblog /many/transfer.log lumaglide --quiet --output-dir corrected -- {} ::: *.mp4
cat /many/transfer.log
left=$(find /root/.parallel/tmp -type f \( -name "*.mp4" -o -name "*.part" \) 2>/dev/null | wc -l)
outputs corrected && [ "$left" = 0 ] && ok "files sent and brought back, none left there" ||
    no "files sent and brought back, none left there ($left left)"

# 3. The Slurm job array's tasks, as Slurm starts them.
cd /many/videos
printf '%s\n' "a clip.mp4" "-dash.mp4" "b.mp4" >files.txt
for task in 1 2 3; do SLURM_ARRAY_TASK_ID=$task sh /many/lumaglide-array.sh files.txt slurm || no "Slurm task $task"; done
outputs slurm && ok "the Slurm job script's tasks" || no "the Slurm job script's tasks"

exit "$failed"
EOF

# In a network namespace of its own: only its loopback, up.
unshare --net sh -c "ip link set lo up && chroot '$root' /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 timeout 600 sh /many/run.sh"
