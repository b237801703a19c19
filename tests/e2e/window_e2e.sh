#!/usr/bin/env bash
# End to end: starts the real program on the X display and drives it as a person would, with the
# mouse and keyboard through xdotool: double-clicks the list to open the folder dialog, types the
# folder, clicks "开始去重", waits for the run's last lines, checks the output; then makes a run
# fail and takes a screenshot of the log pane. Widget positions and the log text are read from the
# running program through Tk's `send`; every action is real X input.
# Usage: window_e2e.sh <dedup program> [folder for screenshots]. Exit 77: skipped.
set -euo pipefail

# A private X server of its own, so parallel window tests cannot take the keyboard focus and a
# developer's desktop keeps its mouse.
if [ -z "${DEDUP_E2E_PRIVATE_X:-}" ] && command -v xvfb-run >/dev/null; then
  export DEDUP_E2E_PRIVATE_X=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi

APP=$1
SHOTS=${2:-}
if [ -z "${DISPLAY:-}" ]; then echo "skip: no display"; exit 77; fi
command -v xdotool >/dev/null || { echo "skip: xdotool missing"; exit 77; }
WISH=$(command -v wish8.6 || command -v wish) || { echo "skip: wish missing"; exit 77; }
export LC_ALL=C.UTF-8

WORK=$(mktemp -d /tmp/dedup_e2e_XXXXXX)
APP_PID=
cleanup() {
  if [ -n "$APP_PID" ]; then kill "$APP_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT
source "$(dirname "${BASH_SOURCE[0]}")/helpers.sh"

# The source folder: b.txt and sub/c.txt repeat a.txt; 报告.txt stands alone; an older file
# already stands at a.txt's place in the output folder, so the run warns and keeps both.
SRC=$WORK/docs
mkdir -p "$SRC/sub" "$WORK/docs_去重输出"
printf 'alpha' >"$SRC/a.txt"
printf 'alpha' >"$SRC/b.txt"
printf 'alpha' >"$SRC/sub/c.txt"
printf '报告正文' >"$SRC/报告.txt"
printf 'older' >"$WORK/docs_去重输出/a.txt"

"$APP" >"$WORK/app.out" 2>&1 &
APP_PID=$!

# Tk's `send`: evaluates one of our own scripts in the running program (to locate widgets and
# read the log pane); the program's interpreter is the one in the process we started.
tk_send() {
  "$WISH" <<TCL
wm withdraw .
foreach app [winfo interps] {
  if {[catch {send \$app pid} pid] == 0 && \$pid == $APP_PID} {
    puts [send \$app {$1}]
    exit 0
  }
}
puts stderr "program not found"
exit 1
TCL
}

window_up() { [ "$(tk_send 'winfo ismapped .frm_buttons.btn_start')" = 1 ]; }
wait_for 30 window_up || fail "the window did not appear (or send does not reach it)"

click() {  # click <widget> [count]: the middle of the widget, with the first button
  local geo
  geo=$(tk_send "list [winfo rootx $1] [winfo rooty $1] [winfo width $1] [winfo height $1]")
  read -r x y w h <<<"$geo"
  xdotool mousemove $((x + w / 2)) $((y + h / 2)) click --repeat "${2:-1}" --delay 80 1
}

log_text() { tk_send '.frm_log.txt get 1.0 end-1c'; }
log_has() { local text; text=$(log_text) && [[ $text == *"$1"* ]]; }
dialog_up() { [ "$(tk_send 'expr {[winfo exists .__tk_choosedir] && [winfo ismapped .__tk_choosedir]}')" = 1 ]; }
dialog_gone() { ! dialog_up; }
idle() { [ "$(tk_send '.frm_buttons.btn_start cget -state')" = normal ]; }
shot() {  # the whole screen, for a person to look at the log pane's symbols
  if [ -n "$SHOTS" ] && command -v import >/dev/null; then
    mkdir -p "$SHOTS"
    import -window root "$SHOTS/$1.png"
    echo "screenshot: $SHOTS/$1.png"
  fi
}

# 1. Double-click the list pane; the folder dialog opens. Type the folder and confirm it: the
#    first Return enters the folder, the second chooses it.
click .frm_files.frm_list.txt_files 2
wait_for 15 dialog_up || fail "the folder dialog did not open"
sleep 0.5
xdotool type --delay 20 "$SRC"
xdotool key Return
sleep 0.5
xdotool key Return
wait_for 15 dialog_gone || fail "the folder dialog did not close"
[ "$(tk_send '.frm_files.lbl_file_status cget -text')" = "待处理文件：4 个" ] ||
  fail "the list did not take the folder"

# 2. Start with the defaults (content rule, copy) and wait for the run's last line.
click .frm_buttons.btn_start
wait_for 60 log_has "报告文件：$WORK/duplicate_report.csv" || fail "no report line: $(log_text)"
wait_for 10 idle || fail "the controls were not restored"
log_has "开始处理（按内容去重；处理方式：复制）…" || fail "no start line"
log_has "🎉" || fail "no completion line"
log_has "⚠️" || fail "no warning for the taken name"

OUT=$WORK/docs_去重输出
REP=$WORK/docs_重复收纳
[ "$(cat "$OUT/a.txt")" = older ] || fail "the older file in the output was replaced"
[ -f "$OUT/a(1).txt" ] && [ -f "$OUT/报告.txt" ] || fail "kept files missing: $(ls -R "$OUT")"
[ -f "$REP/b.txt" ] && [ -f "$REP/c.txt" ] || fail "duplicates missing: $(ls -R "$REP" 2>&1)"
[ ! -e "$OUT/b.txt" ] && [ ! -e "$OUT/sub/c.txt" ] || fail "a duplicate was kept"
[ -f "$SRC/b.txt" ] || fail "copy mode changed the source"
[ "$(grep -c . "$WORK/duplicate_report.csv")" -ge 3 ] || fail "report too short"
# Wheel the log pane back until its second line shows, so one picture holds ⚠️, ✅ and 🎉.
wheel_log_to_second_line() {
  local geo
  geo=$(tk_send "list [winfo rootx .frm_log.txt] [winfo rooty .frm_log.txt] [winfo width .frm_log.txt] [winfo height .frm_log.txt]")
  read -r x y w h <<<"$geo"
  xdotool mousemove $((x + w / 2)) $((y + h / 2))
  for _ in $(seq 20); do
    [ -n "$(tk_send '.frm_log.txt bbox {1.0 + 1 lines}')" ] && return
    xdotool click 4
    sleep 0.2
  done
}
wheel_log_to_second_line
shot run_finished

# 3. A run that fails: a file stands where the output folder must be made. Replace the output
#    field's text from the keyboard and start again.
printf 'x' >"$WORK/blocker"
click .ent_out
xdotool key ctrl+slash BackSpace
xdotool type --delay 10 "$WORK/blocker/out"
click .frm_buttons.btn_start
wait_for 30 log_has "❌ 发生错误：" || fail "no error line: $(log_text)"
wait_for 10 idle || fail "the controls were not restored after the failure"

[ "$(tk_send '.ent_out get')" = "$WORK/blocker/out" ] || fail "the field was not replaced"
shot run_failed
echo "window end to end: ok"
