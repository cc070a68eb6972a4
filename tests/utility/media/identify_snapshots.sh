#!/usr/bin/env bash
# Reads every picture the snapshot end-to-end test left in <folder> with ImageMagick's identify:
# its size, and the colour at each listed point within the listed tolerance.
#   identify_snapshots.sh <folder>   (expected.txt: file width height tolerance {x y r g b}...)
set -euo pipefail
folder=$1
list=$folder/expected.txt
[ -s "$list" ] || { echo "no $list: the end-to-end test wrote nothing"; exit 1; }
command -v identify >/dev/null || { echo "identify is missing (tools/bootstrap.sh installs it)"; exit 1; }

failures=0 files=0
while read -r file width height tolerance points; do
  files=$((files + 1))
  path=$folder/$file
  size=$(identify -format '%w %h' "$path" 2>&1) || { echo "FAIL $file: $size"; failures=$((failures + 1)); continue; }
  if [ "$size" != "$width $height" ]; then
    echo "FAIL $file: $size, expected $width $height"; failures=$((failures + 1)); continue
  fi
  read -r -a p <<<"$points"
  format=""
  for ((i = 0; i < ${#p[@]}; i += 5)); do
    x=${p[i]} y=${p[i + 1]}
    format+="%[fx:int(255*p{$x,$y}.r+0.5)] %[fx:int(255*p{$x,$y}.g+0.5)] %[fx:int(255*p{$x,$y}.b+0.5)] "
  done
  read -r -a got <<<"$(identify -format "$format" "$path")"
  bad=0
  for ((i = 0, j = 0; i < ${#p[@]}; i += 5, j += 3)); do
    for c in 0 1 2; do
      want=${p[i + 2 + c]} have=${got[j + c]:-none}
      if [ "$have" = none ] || [ $((have > want ? have - want : want - have)) -gt "$tolerance" ]; then
        [ $bad -eq 0 ] && echo "FAIL $file: at ${p[i]},${p[i + 1]} channel $c: $have, expected $want (+-$tolerance)"
        bad=1
      fi
    done
  done
  [ $bad -eq 0 ] && echo "ok   $file $size" || failures=$((failures + 1))
done < <(tr -d '\r' <"$list")
listed=$(grep -c . "$list")
echo "$files of $listed files read, $failures failed"
[ "$files" -gt 0 ] && [ "$files" -eq "$listed" ] && [ "$failures" -eq 0 ]
