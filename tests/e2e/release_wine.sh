#!/usr/bin/env bash
# The Windows release as a user meets it: the zip is unpacked into a folder whose name holds Chinese
# characters and a blank, and the program is started from there under Wine on a new, empty Wine
# prefix, inside a private X server. The test then works the window with X input (xdotool): the
# keyboard opens the folder dialog, where the source folder's path is typed; "开始去重" is clicked;
# the log pane's text is copied through the clipboard and read back with Linux's Tk. It checks the
# start and completion lines, the output tree, the duplicates folder and the report, and keeps a
# picture of the finished window in the build folder.
# Usage: release_wine.sh RELEASE.zip BUILD_FOLDER. Exit 77: skipped.
set -euo pipefail

if [ -z "${DEDUP_RELEASE_PRIVATE_X:-}" ] && command -v xvfb-run >/dev/null; then
  export DEDUP_RELEASE_PRIVATE_X=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi
ZIP=$1
BUILD=$2
[ -n "${DISPLAY:-}" ] || { echo "skip: no display"; exit 77; }
for tool in xdotool unzip import convert /usr/lib/wine/wine64; do
  command -v "$tool" >/dev/null || { echo "skip: $tool missing"; exit 77; }
done
WISH=$(command -v wish8.6 || command -v wish) || { echo "skip: wish missing"; exit 77; }
[ -f "$ZIP" ] || { echo "FAIL: no release zip at $ZIP (build the target release first)" >&2; exit 1; }

source "$(dirname "${BASH_SOURCE[0]}")/helpers.sh"

new_wine_prefix
cleanup() { /usr/lib/wine/wineserver -k 2>/dev/null || true; }
trap cleanup EXIT

unpack_release "$ZIP"

# The source: b.txt and sub/c.txt repeat a.txt; 报告.txt stands alone.
SRC="$WORK/docs"
mkdir -p "$SRC/sub"
printf 'alpha' >"$SRC/a.txt"
printf 'alpha' >"$SRC/b.txt"
printf 'alpha' >"$SRC/sub/c.txt"
printf '报告正文' >"$SRC/报告.txt"
win_path() { printf 'Z:%s' "${1//\//\\}"; }

(cd "$WORK" && exec /usr/lib/wine/wine64 "$EXE" >"$WORK/app.out" 2>&1) &
title='岫禾文档批量去重工具'
window() { xdotool search --name "^$title" | head -1 | grep .; }
wait_for 120 window || fail "the window did not open: $(cat "$WORK/app.out")"
W=$(window)
sleep 2
xdotool windowfocus --sync "$W"

# 1. "选择文件夹…" is the second control that takes the focus: Tab, Tab, space opens the folder
#    dialog. The typed path's first Return enters the folder, the second chooses it.
xdotool key Tab Tab space
dialog() { xdotool search --name '^选择文件夹$' | grep .; }
wait_for 20 dialog || fail "the folder dialog did not open"
sleep 1
xdotool type --delay 20 "$(win_path "$SRC")"
sleep 0.5
xdotool key Return
sleep 1
if dialog >/dev/null; then xdotool key Return; fi
no_dialog() { ! dialog; }
wait_for 20 no_dialog || fail "the folder dialog did not close"
sleep 1

# 2. Click "开始去重". Windows' own window has no handles for X, so the button is found through
#    the progress bar that fills the rest of its row: in a column near the window's right edge,
#    the white runs at least 12 px high are the bar's trough and, last, the log pane. The button is
#    at the left of the bar's row.
read -r wx wy ww wh < <(window_geometry "$W")
white_runs_right() { white_runs "$BUILD/start_probe.png" $((wx + ww - 30)) "$wy" 1 "$wh"; }
two_runs() { [ "$(white_runs_right | wc -l)" -ge 2 ]; }
wait_for 30 two_runs || fail "no progress bar and log pane in $BUILD/start_probe.png: $(white_runs_right)"
mapfile -t runs < <(white_runs_right)
read -r bar_top bar_bottom <<<"${runs[${#runs[@]} - 2]}"
start_x=$((wx + 60))
start_y=$((wy + (bar_top + bar_bottom) / 2))
echo "start button at $start_x,$start_y"
xdotool mousemove "$start_x" "$start_y" click 1

OUT="$WORK/docs_去重输出"
REP="$WORK/docs_重复收纳"
REPORT="$WORK/duplicate_report.csv"
wait_for 60 test -s "$REPORT" || fail "no report after the click ($(ls "$WORK"))"
sleep 2
# The finished window, before anything in it is selected.
import -window root "$BUILD/release_window_finished.png"
echo "screenshot: $BUILD/release_window_finished.png"

# 3. The log pane's text: click into it, select all (Control-/) and copy; Wine hands the
#    clipboard to X, where Linux's Tk reads it.
xdotool mousemove $((wx + ww / 2)) $((wy + wh - 60)) click 1
xdotool key ctrl+slash ctrl+c
sleep 1
log=$("$WISH" <<'TCL'
wm withdraw .
if {[catch {clipboard get -type UTF8_STRING} text]} { catch {clipboard get} text }
puts $text
exit 0
TCL
)
echo "$log" >"$BUILD/log.txt"
[[ $log == *"开始处理（按内容去重；处理方式：复制）…"* ]] || fail "no start line in the log: $log"
[[ $log == *"🎉"* ]] || fail "no completion line in the log: $log"
[[ $log == *"报告文件："*"duplicate_report.csv"* ]] || fail "no report line in the log: $log"

# 4. On disk: a.txt and 报告.txt kept in the mirrored tree, b.txt and c.txt among the duplicates,
#    the source untouched (copy), and the report pairing both duplicates with a.txt's copy.
[ "$(cat "$OUT/a.txt")" = alpha ] || fail "a.txt not kept: $(ls -R "$OUT" 2>&1)"
[ "$(cat "$OUT/报告.txt")" = '报告正文' ] || fail "报告.txt not kept: $(ls -R "$OUT" 2>&1)"
[ ! -e "$OUT/b.txt" ] && [ ! -e "$OUT/sub/c.txt" ] || fail "a duplicate was kept"
[ -f "$REP/b.txt" ] && [ -f "$REP/c.txt" ] || fail "duplicates missing: $(ls -R "$REP" 2>&1)"
[ -f "$SRC/b.txt" ] && [ -f "$SRC/sub/c.txt" ] || fail "copy mode changed the source"
[ "$(grep -c 'b\.txt' "$REPORT")" -ge 1 ] && [ "$(grep -c 'c\.txt' "$REPORT")" -ge 1 ] ||
  fail "the report lacks a duplicate: $(cat "$REPORT")"
[ "$(grep -c 'a\.txt' "$REPORT")" -ge 2 ] || fail "the report does not pair with a.txt: $(cat "$REPORT")"

echo "release under Wine: ok"
