#!/bin/sh
# Makes the media files the media-run tests take as INPUT, with ffmpeg's own
# sources: dim, low-contrast test pictures (64x48, 10 frames a second, one
# second) in the kinds of files people have: untagged, tagged limited or
# full range, with two audio tracks and their languages, subtitles of each
# kind, chapters and an attached font, odd-sized 4:4:4 and 4:2:0, RGB,
# interlaced, turned by a display matrix, at a variable frame rate, audio
# alone, 10-bit HDR, and a long one for the stop tests.
# shellcheck disable=SC2086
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
picture="testsrc2=size=64x48:rate=10:duration=1,eq=contrast=0.45:brightness=-0.15"
tone="sine=frequency=440:sample_rate=48000:duration=1"
h264="-c:v libx264 -pix_fmt yuv420p"

printf '1\n00:00:00,000 --> 00:00:00,900\nA subtitle\n' > subtitles.srt
printf ';FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=500\ntitle=One\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=500\nEND=1000\ntitle=Two\n' > chapters.txt
printf 'not a real font\n' > font.ttf

ff -f lavfi -i "$picture" -f lavfi -i "$tone" $h264 -c:a aac -metadata title="Untagged" untagged.mp4
ff -f lavfi -i "$picture" $h264 -color_range tv -color_primaries bt709 -color_trc bt709 -colorspace bt709 tv.mkv
ff -f lavfi -i "$picture" $h264 -color_range pc pc.mp4
ff -f lavfi -i "$picture" -f lavfi -i "$tone" -f lavfi -i "sine=frequency=880:sample_rate=48000:duration=1" \
    -i subtitles.srt -map 0 -map 1 -map 2 -map 3 $h264 -c:a aac -c:s mov_text \
    -metadata:s:a:0 language=eng -metadata:s:a:1 language=fra \
    -metadata:s:s:0 language=deu -disposition:a:1 0 two_audio.mp4
ff -f lavfi -i "$picture" -f lavfi -i "$tone" -i subtitles.srt -i chapters.txt -map 0 -map 1 -map 2 \
    -map_chapters 3 $h264 -c:a flac -c:s srt -metadata:s:s:0 language=eng \
    -attach font.ttf -metadata:s:t mimetype=application/x-truetype-font subtitles.mkv
ff -f lavfi -i "testsrc=size=360x264:rate=10:duration=0.5" -vf "crop=359:263:0:0,format=yuv444p" -c:v libx264 odd444.mkv
ff -f lavfi -i "testsrc=size=360x264:rate=10:duration=0.5" -vf "crop=359:263:0:0,format=yuv420p" -c:v ffv1 odd420.mkv
ff -f lavfi -i "$picture" -c:v ffv1 -pix_fmt gbrp rgb.mkv
ff -f lavfi -i "testsrc2=size=64x48:rate=25:duration=1" -vf setfield=tff -c:v libx264 -flags +ildct+ilme -top 1 \
    -pix_fmt yuv420p interlaced.mkv
ff -f lavfi -i "testsrc2=size=64x48:rate=10:duration=1" $h264 upright.mp4
ff -i upright.mp4 -c copy -metadata:s:v:0 rotate=90 rotated.mp4
ff -f lavfi -i "testsrc2=size=64x48:rate=30:duration=2" -vf "select='lt(t\,1)+not(mod(n\,3))'" -fps_mode vfr \
    $h264 vfr.mkv
ff -f lavfi -i "$tone" -c:a aac audio.m4a
ff -f lavfi -i "$picture" -c:v ffv1 -pix_fmt yuv420p10le -color_primaries bt2020 -color_trc smpte2084 \
    -colorspace bt2020nc hdr.mkv
# Long enough that a run is still going when a test stops it.
ff -f lavfi -i "testsrc2=size=64x48:rate=25:duration=120" -f lavfi -i "sine=duration=120" $h264 -c:a aac long.mp4
printf 'YUV4MPEG2 W64 H48 F10:1 Ip A1:1 C420jpeg\n' > header_only.y4m
ff -f lavfi -i "$picture" -pix_fmt yuv420p -f yuv4mpegpipe frames.y4m
{ echo "$stamp"; find . -maxdepth 1 -type f ! -name done ! -name done.part -exec sha256sum {} +; } > done.part
mv done.part done
