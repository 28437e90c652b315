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
