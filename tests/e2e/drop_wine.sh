#!/usr/bin/env bash
# Drops onto the Windows release as a user makes them from a Linux file manager: a real XDND drag
# from an X11 drag source (tests/window/xdnd_drag_source.tcl, file URIs as file managers send
# them), which Wine hands to the program as Windows' own drop. The unpacked zip runs on a new Wine
# prefix inside a private X server. Wine's windows have no handles for X, so the drop targets are
# found on a picture of the window: the list pane, the two folder fields and the log pane are the
# only white bands as wide as most of the window, in that order from the top. What the drops did
# is read from the log pane and the folder fields, copied through the clipboard: every item of a
# drop is in the list exactly as named (dropped again, each is named as already there), a folder
# field takes one folder and refuses two or a file, and the log pane takes nothing.
# Usage: drop_wine.sh RELEASE.zip BUILD_FOLDER. Exit 77: skipped.
set -euo pipefail

if [ -z "${DEDUP_RELEASE_PRIVATE_X:-}" ] && command -v xvfb-run >/dev/null; then
  export DEDUP_RELEASE_PRIVATE_X=1
  exec xvfb-run -a -s "-screen 0 1600x1024x24" bash "$0" "$@"
fi
ZIP=$(realpath -m "$1")
BUILD=$2
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
[ -n "${DISPLAY:-}" ] || { echo "skip: no display"; exit 77; }
for tool in xdotool unzip import convert /usr/lib/wine/wine64; do
  command -v "$tool" >/dev/null || { echo "skip: $tool missing"; exit 77; }
done
WISH=$(command -v wish8.6) || { echo "skip: wish8.6 missing"; exit 77; }
echo 'package require tkdnd; exit 0' | "$WISH" >/dev/null 2>&1 || { echo "skip: no tkdnd"; exit 77; }
[ -f "$ZIP" ] || { echo "FAIL: no release zip at $ZIP (build the target release first)" >&2; exit 1; }

source "$HERE/helpers.sh"

new_wine_prefix
source_pid=
cleanup() {
  [ -z "$source_pid" ] || kill "$source_pid" 2>/dev/null || true
  /usr/lib/wine/wineserver -k 2>/dev/null || true
}
trap cleanup EXIT

unpack_release "$ZIP"
# The program's texts are UTF-8 inside it: no Windows user is told to run a Linux command.
! grep -q 'apt install' "$EXE" || fail "dedup.exe tells its user to run apt"

# What is dropped: names with Chinese characters, blanks, braces and runs of blanks, and folders.
D="$WORK/拖入"
mkdir -p "$D/资料 {草稿} 一" "$D/输出 {新} 目录" "$D/收纳 目录"
for name in a.txt b.txt '左{括号.txt' '右}括号.txt' 'a} {b.txt' '双  空格.txt' '有 空格.txt' \
            '资料 {草稿} 一/c.txt' '日志区.txt'; do
  printf '%s' "$name" >"$D/$name"
done
win_path() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }

(cd "$WORK" && exec /usr/lib/wine/wine64 "$EXE" >"$WORK/app.out" 2>&1) &
title='岫禾文档批量去重工具'
window() { xdotool search --name "^$title" | head -1 | grep .; }
wait_for 120 window || fail "the window did not open: $(cat "$WORK/app.out")"
W=$(window)
read -r wx wy ww wh < <(window_geometry "$W")

# The drop targets: bands of rows that are white over more than half the window's width, each at
# least 12 px high; the first is the list pane (with its horizontal scroll bar, a row below it),
# the next two the folder fields, the last the log pane.
bands() { white_runs "$BUILD/drop_window.png" "$wx" "$wy" "$ww" "$wh"; }
# Wine draws the window a moment after it maps: wait until all four bands are there.
four_bands() { [ "$(bands | wc -l)" -ge 4 ]; }
wait_for 30 four_bands || fail "no list, folder fields and log pane in $BUILD/drop_window.png: $(bands)"
mapfile -t band < <(bands)
middle_y() { local top bottom; read -r top bottom <<<"$1"; echo $((wy + (top + bottom) / 2)); }
x_mid=$((wx + ww / 2))
LIST_Y=$(middle_y "${band[0]}")
OUT_Y=$(middle_y "${band[1]}")
REP_Y=$(middle_y "${band[2]}")
LOG_Y=$(middle_y "${band[${#band[@]} - 1]}")
echo "drop targets at x=$x_mid: list y=$LIST_Y, output y=$OUT_Y, duplicates y=$REP_Y, log y=$LOG_Y"

# The drag source, right of the window.
SOURCE_LIST="$WORK/offered.txt"
SOURCE_LOG="$WORK/source.log"
sx=$((wx + ww + 40))
[ $((sx + 120)) -le 1600 ] || fail "no room for the drag source right of the window (x=$sx)"
: >"$SOURCE_LOG"
"$WISH" "$HERE/../window/xdnd_drag_source.tcl" "$sx" 40 "$SOURCE_LIST" "$SOURCE_LOG" &
source_pid=$!
notes() { grep -cx "$1" "$SOURCE_LOG" || true; }
source_ready() { [ "$(notes ready)" -ge 1 ]; }
wait_for 20 source_ready || fail "the drag source did not show"

# drag_to Y PATH...: drags the paths from the source onto the window at (x_mid, Y), waits until
# the window answers that it takes them, and drops them there.
drag_to() {
  local y=$1; shift
  printf '%s\n' "$@" >"$SOURCE_LIST"
  local started ended accepted
  started=$(notes started) ended=$(notes ended) accepted=$(notes accepted)
  xdotool mousemove $((sx + 60)) 80 mousedown 1 mousemove $((sx + 70)) 90
  more() { [ "$(notes "$1")" -gt "$2" ]; }
  wait_for 10 more started "$started" || fail "the drag did not begin"
  xdotool mousemove "$x_mid" "$y"
  # Wine answers each position with a status message; a small move sends another position.
  wait_for 10 more accepted "$accepted" || {
    xdotool mousemove "$x_mid" $((y + 1))
    wait_for 10 more accepted "$accepted"
  } || fail "the window never took the drag at y=$y"
  xdotool mouseup 1
  wait_for 10 more ended "$ended" || fail "the drag did not end"
}

# The text of a field or pane at (x_mid, Y): clicked, all selected (Control-/) and copied; Wine
# hands the clipboard to X, where Linux's Tk reads it.
# Before the copy the clipboard is emptied (a client that owns it and then quits leaves it
# without an owner), so that what is read afterwards is the copy, never an earlier one.
text_at() {
  "$WISH" <<<'wm withdraw .; clipboard clear; clipboard append -; update; exit 0' >/dev/null 2>&1
  xdotool mousemove "$x_mid" "$1" click 1
  xdotool key ctrl+slash ctrl+c
  local text
  for _ in $(seq 50); do
    if text=$("$WISH" 2>/dev/null <<'TCL'
wm withdraw .
if {[catch {clipboard get -type UTF8_STRING} text] && [catch {clipboard get} text]} { exit 1 }
puts -nonewline $text
exit 0
TCL
); then
      printf '%s' "$text"
      return 0
    fi
    sleep 0.2
  done
  return 1
}
log_lines_with() { text_at "$LOG_Y" | grep -cF -- "$1" || true; }
# wait_for_log N TEXT: waits until N lines of the log hold TEXT.
wait_for_log() {
  local n=$1 text=$2
  log_count_is() { [ "$(log_lines_with "$text")" -eq "$n" ]; }
  wait_for 30 log_count_is || fail "the log has $(log_lines_with "$text") lines with '$text', not $n: $(text_at "$LOG_Y")"
}
already() { printf '⚠️ 未添加：%s（已在列表中）' "$(win_path "$1")"; }

# 1. The list: one item, two items, then eight; each added as named, so that the eight-item drop
#    names exactly the three dropped before as already there, and a second drop all eight.
drag_to "$LIST_Y" "$D/左{括号.txt"
drag_to "$LIST_Y" "$D/a.txt" "$D/b.txt"
eight=("$D/左{括号.txt" "$D/右}括号.txt" "$D/a} {b.txt" "$D/双  空格.txt" "$D/有 空格.txt"
       "$D/资料 {草稿} 一" "$D/a.txt" "$D/b.txt")
drag_to "$LIST_Y" "${eight[@]}"
wait_for_log 3 '（已在列表中）'
for p in "$D/左{括号.txt" "$D/a.txt" "$D/b.txt"; do wait_for_log 1 "$(already "$p")"; done
drag_to "$LIST_Y" "${eight[@]}"
wait_for_log 11 '（已在列表中）'
for p in "${eight[@]}"; do
  case $p in */左{括号.txt | */a.txt | */b.txt) n=2 ;; *) n=1 ;; esac
  wait_for_log "$n" "$(already "$p")"
done
grep -q '不存在' <<<"$(text_at "$LOG_Y")" && fail "a dropped item was not found: $(text_at "$LOG_Y")"

# 2. The log pane takes nothing: a file dropped there is new to the list afterwards.
drag_to "$LOG_Y" "$D/日志区.txt"
drag_to "$LIST_Y" "$D/日志区.txt" "$D/a.txt"
wait_for_log 3 "$(already "$D/a.txt")"
[ "$(log_lines_with "$(already "$D/日志区.txt")")" -eq 0 ] ||
  fail "the log pane took a drop: $(text_at "$LOG_Y")"

# 3. The folder fields: two folders or a file leave a field as it was and say so; one folder is
#    taken as it is named.
refused='⚠️ 只能拖入一个文件夹，未更改'
drag_to "$OUT_Y" "$D/输出 {新} 目录" "$D/收纳 目录"
wait_for_log 1 "${refused}输出目录：{$(win_path "$D/输出 {新} 目录")} {$(win_path "$D/收纳 目录")}"
drag_to "$REP_Y" "$D/a.txt"
wait_for_log 1 "${refused}重复收纳目录：{$(win_path "$D/a.txt")}"
drag_to "$OUT_Y" "$D/输出 {新} 目录"
drag_to "$REP_Y" "$D/收纳 目录"
field_is() { [ "$(text_at "$1")" = "$2" ]; }
wait_for 30 field_is "$OUT_Y" "$(win_path "$D/输出 {新} 目录")" ||
  fail "the output field holds '$(text_at "$OUT_Y")'"
wait_for 30 field_is "$REP_Y" "$(win_path "$D/收纳 目录")" ||
  fail "the duplicates field holds '$(text_at "$REP_Y")'"
[ "$(log_lines_with "$refused")" -eq 2 ] || fail "a folder drop was refused: $(text_at "$LOG_Y")"

import -window root "$BUILD/drop_window_finished.png"
echo "screenshot: $BUILD/drop_window_finished.png"
echo "drops under Wine: ok"
