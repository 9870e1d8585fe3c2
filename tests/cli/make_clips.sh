#!/bin/sh
# Makes the small clips the command-line tests run on, with ffmpeg: dim,
# low-contrast test pictures with a fade and a hard cut, in even and odd
# sizes, as 4:2:0 YUV4MPEG2 and raw BGR0, and clips in formats lumaglide
# refuses.
set -eu
dir=$1
# The clips are made again whenever this script changes or a clip is not
# what it made (a test that wrote where it should only read): `done` holds
# the script's checksum and then each clip's.
stamp=$(cksum < "$0")
mkdir -p "$dir"
cd "$dir"
if [ "$(head -n 1 done 2>/dev/null)" = "$stamp" ] && tail -n +2 done | sha256sum --check --status 2>/dev/null; then
    exit 0
fi
rm -f done

ff() { ffmpeg -v error -nostdin -y "$@"; }


for s in 64x48 33x17; do
    name=$( [ "$s" = 64x48 ] && echo even || echo odd )
    ffmpeg -v error -nostdin -y -f lavfi -i "testsrc=size=$s:rate=10:duration=1.4" \
        -filter_complex "[0]split[a][b];[a]trim=end_frame=8,fade=in:0:4[f];[b]trim=start_frame=8,setpts=PTS-STARTPTS,negate,hflip[g];[f][g]concat=n=2:v=1[c];[c]eq=contrast=0.45:brightness=-0.15,format=yuv420p[v]" \
        -map "[v]" -f yuv4mpegpipe "$name.y4m"
    ffmpeg -v error -nostdin -y -i "$name.y4m" -f rawvideo -pix_fmt bgr0 "$name.bgr0"
done

ff -f lavfi -i "testsrc2=size=32x16:rate=10:duration=0.2" -pix_fmt yuv422p -f yuv4mpegpipe c422.y4m
ff -f lavfi -i "testsrc2=size=32x16:rate=10:duration=0.2" -pix_fmt yuv444p -f yuv4mpegpipe c444.y4m
ff -f lavfi -i "testsrc2=size=32x16:rate=10:duration=0.2" -pix_fmt gray -f yuv4mpegpipe mono.y4m
ff -f lavfi -i "testsrc2=size=32x16:rate=10:duration=0.2" -pix_fmt yuv420p10le -strict -1 -f yuv4mpegpipe p10.y4m
# Media files with a sine audio track and a title: MP4 (AAC), Matroska (FLAC
# and a subtitle track), a 10-bit one.
printf '1\n00:00:00,000 --> 00:00:01,000\nA subtitle\n' > subtitles.srt
media() { ff -f lavfi -i "testsrc2=size=64x48:rate=10:duration=1.4,eq=contrast=0.45:brightness=-0.15" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=1.4" "$@"; }
title="Lumaglide test clip"
media -metadata title="$title" -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest media.mp4
media -i subtitles.srt -map 0 -map 1 -map 2 -metadata title="$title" \
    -c:v libx264 -pix_fmt yuv420p -c:a flac -c:s srt -shortest media.mkv
media -metadata title="$title" -c:v ffv1 -pix_fmt yuv420p10le -c:a flac -shortest p10.mkv
{ echo "$stamp"; sha256sum *.y4m *.bgr0 *.mp4 *.mkv; } > done.part
mv done.part done
