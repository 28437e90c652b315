#!/bin/sh
# Makes the small real video files that the intake tests read (tests/intake/data). Run once by hand;
# the files are committed, so the build and CI need neither ffmpeg nor mkvmerge.
# Every video runs at one frame per 30 seconds, so five frames give a running time of 2.5 minutes in a
# file of a few kilobytes; the sound tracks are a fraction of a second long.
set -eu
out=$(cd "$(dirname "$0")/../tests/intake/data" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ff="ffmpeg -hide_banner -loglevel error -y -bitexact"

video="-f lavfi -i testsrc=size=32x24:rate=1/30:duration=150"
tone() { echo "-f lavfi -i sine=frequency=440:sample_rate=$1:duration=$2"; }

# AVI: MPEG-4 video tagged XVID, an MP3 track at 128 kbit/s (16000 bytes a second) and an 8-bit PCM track
# of 8000 bytes a second.
$ff $video $(tone 44100 0.3) $(tone 8000 0.3) \
  -map 0:v -map 1:a -map 2:a -c:v mpeg4 -vtag XVID -q:v 31 \
  -c:a:0 libmp3lame -b:a:0 128k -ac:a:0 2 -c:a:1 pcm_u8 -ac:a:1 1 \
  "$out/tiny.avi"

# AVI with video only.
$ff $video -c:v mpeg4 -vtag divx -q:v 31 "$out/video-only.avi"

# Matroska through mkvmerge: MPEG-4 video, a six-channel AC-3 track with a Russian name and language,
# a stereo Vorbis track whose name has a character outside Windows-1251, and a UTF-8 title.
$ff $video -c:v mpeg4 -q:v 31 "$tmp/v.mp4"
$ff $(tone 48000 0.3) -af "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0" -c:a ac3 -b:a 96k "$tmp/a6.ac3"
$ff $(tone 22050 0.3) -ac 2 -c:a libvorbis -q:a 0 "$tmp/a2.ogg"
mkvmerge -q --engage native_mpeg4 -o "$out/tiny.mkv" --title "Проба пера" \
  "$tmp/v.mp4" \
  --language 0:rus --track-name "0:Русская дорожка" "$tmp/a6.ac3" \
  --language 0:ger --track-name "0:Kommentar ☺" "$tmp/a2.ogg"

# WebM: VP8 video and an Opus track.
$ff $video $(tone 48000 0.3) -c:v libvpx -b:v 20k -c:a libopus -b:a 16k "$out/tiny.webm"

# Regression corpus of the two fuzz targets, replayed by the tests: cut and damaged copies of the files
# above. A name's first part is what the reader must answer where that is certain: the Matroska result
# code (r0-, r4-, r5-) or whether the AVI reader takes the file (avi-, noavi-); "any-" files must only end
# cleanly.
# The "any-fuzz-" files were found by the fuzz targets and are kept as they are.
c="$out/corpus"
mkdir -p "$c/avi" "$c/mkv"
first() { head -c "$2" "$1" > "$3"; }
first "$out/tiny.avi" 11 "$c/avi/noavi-cut-in-form-type"
first "$out/tiny.avi" 60 "$c/avi/avi-cut-in-main-header"
first "$out/tiny.avi" 4400 "$c/avi/avi-cut-in-second-stream-list"
first "$out/tiny.avi" 9000 "$c/avi/avi-cut-in-third-stream-list"
cp "$out/video-only.avi" "$c/avi/avi-video-only"
# Sizes past the end: the header list and the first stream list claim 2 GB.
cp "$out/tiny.avi" "$c/avi/avi-huge-list-sizes"
printf '\377\377\377\177' | dd of="$c/avi/avi-huge-list-sizes" bs=1 seek=16 conv=notrunc status=none
printf '\377\377\377\177' | dd of="$c/avi/avi-huge-list-sizes" bs=1 seek=92 conv=notrunc status=none
# A stream count of 4 billion in the main header.
cp "$out/tiny.avi" "$c/avi/avi-huge-stream-count"
printf '\377\377\377\377' | dd of="$c/avi/avi-huge-stream-count" bs=1 seek=56 conv=notrunc status=none
first "$out/tiny.mkv" 3 "$c/mkv/r5-cut-in-signature"
first "$out/tiny.mkv" 20 "$c/mkv/r4-cut-in-ebml-header"
first "$out/tiny.mkv" 2000 "$c/mkv/any-cut-at-2000"
first "$out/tiny.mkv" 6000 "$c/mkv/any-cut-at-6000"
first "$out/tiny.webm" 400 "$c/mkv/any-webm-cut-at-400"
cp "$out/tiny.webm" "$c/mkv/r0-webm"
first "$out/tiny.avi" 64 "$c/mkv/r5-avi"
# The Segment's size byte made 0, which no size begins with.
cp "$out/tiny.webm" "$c/mkv/r0-segment-size-broken"
# The Segment follows the EBML header, whose one-byte size stands at offset 4.
seg=$((5 + ($(od -An -tu1 -j4 -N1 "$out/tiny.webm") & 127)))
printf '\000' | dd of="$c/mkv/r0-segment-size-broken" bs=1 seek=$((seg + 4)) conv=notrunc status=none
