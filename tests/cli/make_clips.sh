#!/bin/sh
# Makes the small clips the command-line tests run on, with ffmpeg: dim,
# low-contrast test pictures with a fade and a hard cut, in even and odd
# sizes, as 4:2:0 YUV4MPEG2 and raw BGR0, the even one in other
# subsamplings and depths, clips in formats lumaglide refuses, and media
# files of 8 to 12 bits.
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

# The even clip cut to an odd height in every subsampling and at several
# depths, as ffmpeg writes them (fmt_<pix_fmt>.y4m), and in formats
# lumaglide refuses. (ffmpeg 5.1 writes the chroma rows of an odd width half
# a sample short at more than 8 bits, which its own reader cannot read.)
for f in yuv422p yuv444p yuv420p9le yuv420p10le yuv420p12le yuv420p14le yuv420p16le yuv422p10le yuv422p12le \
         yuv444p10le yuv444p16le; do
    ff -i even.y4m -vf crop=64:47:0:0 -pix_fmt $f -strict -1 -f yuv4mpegpipe "fmt_$f.y4m"
done
ff -f lavfi -i "testsrc2=size=32x16:rate=10:duration=0.2" -pix_fmt gray -f yuv4mpegpipe mono.y4m
ff -f lavfi -i "testsrc2=size=32x16:rate=10:duration=0.2" -pix_fmt gray16le -strict -1 -f yuv4mpegpipe mono16.y4m
ff -f lavfi -i "testsrc2=size=32x16:rate=10:duration=0.2" -pix_fmt yuv411p -f yuv4mpegpipe c411.y4m
ff -f lavfi -i "testsrc2=size=32x16:rate=10:duration=0.2" -pix_fmt yuva444p -strict -1 -f yuv4mpegpipe c444alpha.y4m
# Media files with a sine audio track and a title: MP4 (AAC), Matroska (FLAC
# and a subtitle track), a 10-bit one and an RGB one.
printf '1\n00:00:00,000 --> 00:00:01,000\nA subtitle\n' > subtitles.srt
media() { ff -f lavfi -i "testsrc2=size=64x48:rate=10:duration=1.4,eq=contrast=0.45:brightness=-0.15" \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=1.4" "$@"; }
title="Lumaglide test clip"
media -metadata title="$title" -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest media.mp4
media -i subtitles.srt -map 0 -map 1 -map 2 -metadata title="$title" \
    -c:v libx264 -pix_fmt yuv420p -c:a flac -c:s srt -shortest media.mkv
media -metadata title="$title" -c:v ffv1 -pix_fmt yuv420p10le -c:a flac -shortest p10.mkv
media -metadata title="$title" -c:v ffv1 -pix_fmt bgr0 -c:a flac -shortest rgb.mkv
# Sources of more than 8 bits as cameras and editors make them: 10-bit H.264,
# 10-bit HEVC tagged as HDR (PQ, BT.2020), 4:2:2 10-bit ProRes.
media -c:v libx264 -pix_fmt yuv420p10le -c:a aac -shortest h264_10.mp4
media -c:v libx265 -x265-params log-level=error -pix_fmt yuv420p10le -color_primaries bt2020 -color_trc smpte2084 \
    -colorspace bt2020nc -c:a flac -shortest hevc_pq.mkv
media -c:v prores_ks -pix_fmt yuv422p10le -c:a pcm_s16le -shortest prores422.mov
{ echo "$stamp"; sha256sum *.y4m *.bgr0 *.mp4 *.mkv *.mov; } > done.part
mv done.part done
