#!/usr/bin/env bash
# Reads every capture the capture exports test left in <folder> with ffprobe (video stream, size,
# codec, frame count, audio stream) and decodes it with ffmpeg.
#   probe_captures.sh <folder>   (expected.txt: file width height codec minFrames maxFrames audio
#                                 [minSeconds maxSeconds], the duration ffprobe reads)
set -euo pipefail
folder=$1
list=$folder/expected.txt
[ -s "$list" ] || { echo "no $list: the capture test wrote nothing"; exit 1; }
failures=0
duration=
while read -r file width height codec min max audio mins maxs; do
  path=$folder/$file
  fail() { echo "FAIL $file: $*"; failures=$((failures + 1)); }
  probe=$(ffprobe -v error -count_frames -select_streams v:0 \
    -show_entries stream=codec_name,width,height,nb_read_frames -of default=nw=1 "$path" 2>&1) ||
    { fail "ffprobe: $probe"; continue; }
  field() { sed -n "s/^$1=//p" <<<"$probe" | head -1; }
  [ "$(field codec_name)" = "$codec" ] || { fail "codec $(field codec_name), expected $codec"; continue; }
  [ "$(field width) $(field height)" = "$width $height" ] ||
    { fail "size $(field width)x$(field height)"; continue; }
  frames=$(field nb_read_frames)
  [ "$frames" -ge "$min" ] && [ "$frames" -le "$max" ] ||
    { fail "$frames frames, expected $min to $max"; continue; }
  streams=$(ffprobe -v error -select_streams a -show_entries stream=codec_type -of csv=p=0 "$path")
  if [ "$audio" = 1 ]; then
    [ -n "$streams" ] || { fail "no audio stream"; continue; }
  else
    [ -z "$streams" ] || { fail "an audio stream where none was asked for"; continue; }
  fi
  if [ -n "${mins:-}" ]; then
    duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$path")
    awk -v d="$duration" -v lo="$mins" -v hi="$maxs" 'BEGIN { exit !(d >= lo && d <= hi) }' ||
      { fail "$duration s, expected $mins to $maxs"; continue; }
  fi
  errors=$(ffmpeg -nostdin -v error -xerror -i "$path" -f null - 2>&1) || { fail "ffmpeg: $errors"; continue; }
  [ -z "$errors" ] || { fail "ffmpeg reported: $errors"; continue; }
  echo "ok $file: $codec ${width}x$height, $frames frames, audio $audio${duration:+, $duration s}"
  duration=
done <"$list"
exit $((failures > 0))
