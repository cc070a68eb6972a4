#!/usr/bin/env bash
# The dialogs in the languages that Wine's locale (LANG) picks: their texts read back from the live
# controls, the power-line items' frequencies, a layout check in every language, and screenshots
# (PNG) in English and two other languages for a person to look at.
#   language_test.sh <bin folder> <screenshot folder>
# Runs inside tools/winenv.sh (ctest there), which gives QEL_WINE and the prefix.
set -euo pipefail
bin=$1 shots=$2
wine=${QEL_WINE:?run this under tools/winenv.sh}
host=$bin/pagelib_host.exe
tally=$(mktemp)
trap 'rm -f "$tally"' EXIT
# Nothing may end the script without saying where.
trap 'echo "FAIL: stopped at line $LINENO: $BASH_COMMAND" >&2' ERR

# fail works inside command substitutions too: the count lives in a file.
fail() { echo "FAIL: $*" >&2; echo x >>"$tally"; }
# run <locale> <program> <args...>: the program's output with CR removed. Under load Wine now and
# then fails to start a program: it ends at once with an error code and prints nothing. Such a
# start gets one more try, with Wine's error output kept; any other non-zero end is the program's.
run() {
  local l=$1 out rc=0; shift
  out=$(LANG=$l LC_ALL=$l "$wine" "$@" 2>/dev/null | tr -d '\r') || rc=$?
  if [ $rc -ne 0 ] && [ -z "$out" ]; then
    echo "note: $* ($l) ended with $rc and no output; starting it once more" >&2
    rc=0
    out=$(LANG=$l LC_ALL=$l "$wine" "$@" 2>&1 | tr -d '\r') || rc=$?
  fi
  [ -z "$out" ] || printf '%s\n' "$out"
  return $rc
}
# host <locale> <args...>: the page host's output; a host that fails is a failure of the check.
host() {
  local rc=0
  run "$1" "$host" "${@:2}" || rc=$?
  [ $rc -eq 0 ] || fail "$1: pagelib_host ${*:2} ended with $rc"
}
# text <locale> <dialog> <control id>: that control's text.
text() { host "$1" texts "$2" | awk -F'\t' -v id="$3" '$1 == id && !done { print $3; done = 1 }'; }
# has <locale> <dialog> <text>: some control of the dialog shows exactly this text.
has() { host "$1" texts "$2" | awk -F'\t' -v t="$3" '$3 == t { found = 1 } END { exit !found }'; }

# Texts per language: the Brightness label (103), the Exposure label (104), a capture-format label.
check_language() {
  local l=$1 brightness=$2 exposure=$3 rate=$4 hz50=$5 hz60=$6
  [ "$(text "$l" 103 1037)" = "$brightness" ] || fail "$l: Brightness label is '$(text "$l" 103 1037)'"
  [ "$(text "$l" 104 1049)" = "$exposure" ] || fail "$l: Exposure label is '$(text "$l" 104 1049)'"
  has "$l" 105 "$rate" || fail "$l: the capture-format dialog lacks '$rate'"
  # Each power-line item carries its frequency whatever its text and place: 1 = 50 Hz, 2 = 60 Hz.
  local items
  items=$(host "$l" texts 103 | awk -F'\t' '$1 == "item" { print $4 "=" $5 }' | sort)
  [ "$items" = "$(printf '1=%s\n2=%s' "$hz50" "$hz60")" ] || fail "$l: power-line items are: $items"
}
check_language en_US.UTF-8 "&Brightness" "&Exposure" "Frame &Rate:" "50 Hz" "60 Hz"
check_language de_DE.UTF-8 "&Helligkeit" "&Belichtung" "Bild&rate:" "50 Hz" "60 Hz"
check_language ru_RU.UTF-8 "&Яркость" "&Экспозиция" "&Частота кадров:" "50 Гц" "60 Гц"
# The flip box's caption keeps its two trailing blanks.
flip=$(text en_US.UTF-8 105 1068)
[ "$flip" = "&Flip Horizontal:  " ] || fail "en_US: the flip box reads '$flip'"
check_language ar_SA.UTF-8 "&السطوع" "تع&ريض" "&معدل الإطارات:" "50 هرتز" "60 هرتز"
check_language zh_TW.UTF-8 "亮度(&B)" "曝光(&E)" "畫面播放速率(&R):" "50 赫茲" "60 赫茲"

# Every language: its own texts (not the English ones), nothing overlapping or cut off.
english=$(text en_US.UTF-8 103 1037)
for l in ar_SA zh_TW cs_CZ da_DK de_DE el_GR en_US fi_FI fr_FR he_IL hu_HU it_IT ja_JP ko_KR \
         nl_NL nb_NO pl_PL pt_BR ru_RU sv_SE tr_TR sl_SI zh_CN pt_PT es_ES; do
  shown=$(text "$l.UTF-8" 103 1037)
  if [ "$l" != en_US ] && [ "$shown" = "$english" ]; then fail "$l: dialog 103 is in English"; fi
  # The host names every layout fault it finds and ends with 1.
  report=$(run "$l.UTF-8" "$host" layout) || fail "$l: layout: $report"
done
# Slovenian has no capture-format dialog of its own: the loader falls back to another language.
host sl_SI.UTF-8 texts 105 | awk -F'\t' '$1 == "1058" { f = 1 } END { exit !f }' || fail "sl_SI: no capture-format dialog at all"

mkdir -p "$shots"
winshots=$(run C "winepath" -w "$shots")
for tag in en_US de_DE ru_RU; do
  run "$tag.UTF-8" "$host" shot "$winshots" "$tag" >/dev/null ||
    fail "$tag: screenshots not written"
  for id in 103 104 105; do
    png=$shots/$tag-$id.png
    if [ ! -s "$png" ] || [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" != 89504e470d0a1a0a ]; then
      fail "$png is not a PNG file"
    fi
  done
done
echo "screenshots in $shots"
failures=$(wc -l <"$tally")
[ "$failures" -eq 0 ] || { echo "$failures failures" >&2; exit 1; }
echo "all languages checked"
