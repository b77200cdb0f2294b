#!/usr/bin/env bash
# End to end: a catalogue program item through the real zorva under Xvfb,
# against a real zorva-server and its sample content, as a user meets it.
#  0. With "dl" a file, the job cannot be stored: "播放" says so and the
#     updater is not started.
#  1. The user selects 数字连连看 in the tree and presses "播放". shuzi.exe is
#     missing, so the client fetches the item's job and hands it to
#     zupdate.exe, which installs the program (executable) and its version
#     file while the client runs on.
#     The updater's window, in the middle of the screen with the program's
#     icon, says for two seconds that 数字连连看 is installed and that
#     "播放" starts it.
#  2. "播放" again starts the program with the user's name and password,
#     exactly those two parameters (it logs the name and the password's
#     length, never the password).
#  3. The server's version of the item becomes newer than the installed one:
#     "播放" asks whether to fetch it ("信息"); No starts the installed
#     program and fetches nothing.
#  4. The user deletes shuzi.exe (its version file stays): "播放" hands the
#     item's job, of the installed version, to the updater, which puts back
#     the program alone and says so.
# Screenshots of the selected item, the installed program's start and the
# question are kept.
#
# usage: program_item_e2e.sh ZORVA ZUPDATE ZORVA_SERVER CONTENT_DIR HELP_PAGE ARTIFACT_DIR
set -euo pipefail

source "$(dirname "$0")/e2e_common.sh"
e2e_take_args "ZORVA ZUPDATE ZORVA_SERVER CONTENT_DIR HELP_PAGE ARTIFACT_DIR" \
  "zorva zupdate server sample_content help_page artifacts" "$@"
unset ZORVA_CLIENT_PID ZORVA_CLIENT_PROGRAM
user=e2euser
password=e2e-Pass1
e2e_begin e2e_program_item_failure.png
e2e_show_logs() {
  e2e_tail_logs 30 "$work/client.log" "$work/server.log" "$work/client/zorva.log" \
    "$work/client/shuzi.log"
  echo "--- client folder"
  ls -la "$work/client" "$work/client/dl" 2>/dev/null || true
}

# A copy of the sample content, so that the item's version can be raised.
content=$work/content
mkdir -p "$content"
cp -r "$sample_content/." "$content/"

# A working directory as the demo prepares it: the server's version (no
# update question), the help page and the updater; no shuzi.exe.
e2e_serve_and_start_client "$user" "$password" "$content" '{base};http://127.0.0.1:1' "$zupdate"
e2e_sign_in "$user" "$password"

e2e_wait_lesson_window
press_play() {
  e2e_click "$lesson" $e2e_lesson_play
}
alive() {
  kill -0 "$client_pid" 2>/dev/null || e2e_fail "the client ended"
}

# Select 数字连连看: click the first subject (the selection opens it), then
# walk down with the keyboard, each selection opening the item it lands on:
# 拼音, 认识声母, 认识韵母, 识字, 基本笔画, 数学, 加减法, 十以内的加法,
# 十以内的减法, 益智游戏, 数字连连看. The keys reach the tree in order, each
# after the opening the one before caused.
e2e_click "$lesson" $e2e_lesson_tree_first_row
for _ in $(seq 11); do
  xdotool key Down
done
e2e_shot e2e_program_item_selected.png

# ------------------------------------------- 0. the job cannot be stored
printf 'not a folder\n' >"$client_dir/dl"
press_play
box=$(e2e_find_window zorva 60) || e2e_fail "播放 with dl a file said nothing"
e2e_shot e2e_program_item_unstored.png
grep -q 'not handed over: 无法获取这个项目：更新任务无法保存到 dl 文件夹' "$client_dir/zorva.log" ||
  e2e_fail "the message does not say that the job could not be stored"
e2e_focus "$box"
xdotool key Return
e2e_window_gone zorva || e2e_fail "the message stayed"
alive
grep -q 'zupdate\[' "$client_dir/zorva.log" && e2e_fail "the updater was started without a job"
rm "$client_dir/dl"
echo "ok 0: a job that cannot be stored is not handed over, and the user is told"

# ------------------------------------------------------- 1. missing: install
[ -e "$client_dir/shuzi.exe" ] && e2e_fail "shuzi.exe is there before the first 播放"
press_play
installed=
window=
icon=
for _ in $(seq 600); do
  [ -n "$window" ] || window=$(e2e_find_window 'Zorva 更新' 0) || true
  # The icon is looked at while the window is surely up: on a slow run the
  # window may have closed by the time the checks below are made.
  if [ -n "$window" ] && [ -z "$icon" ] && e2e_icon_set "$window"; then
    icon=1
  fi
  alive
  if [ -x "$client_dir/shuzi.exe" ] && [ -f "$client_dir/shuzi.xml" ] &&
    grep -q 'zupdate\[[0-9]*\] info: update applied' "$client_dir/zorva.log" 2>/dev/null; then
    installed=1
    break
  fi
  sleep 0.1
done
[ -n "$installed" ] || e2e_fail "the first 播放 did not install shuzi.exe through the updater"
grep -q -E 'GET /+dl/download_shuzi.xml 200' "$work/server.log" ||
  e2e_fail "the item's job was not fetched"
grep -q -E 'GET /+dl/shuzi.exe 200' "$work/server.log" || e2e_fail "the program was not fetched"
cmp -s "$content/dl/shuzi.exe" "$client_dir/shuzi.exe" || e2e_fail "shuzi.exe is not the server's"
cmp -s "$content/shuzi.xml" "$client_dir/shuzi.xml" || e2e_fail "shuzi.xml is not the server's"
[ -e "$client_dir/shuzi.log" ] && e2e_fail "the program ran before the second 播放"
# The updater's window keeps the result on screen, in the middle of the
# screen, with the program's icon; then it closes by itself.
[ -n "$window" ] || e2e_fail "the updater's window did not appear"
grep -q 'zupdate\[[0-9]*\] info: 数字连连看 已安装，请再按“播放”运行。' "$client_dir/zorva.log" ||
  e2e_fail "the updater did not say that 数字连连看 is installed"
e2e_find_window 'Zorva 更新' 0 >/dev/null || e2e_fail "the updater's window did not keep its result"
eval "$(xdotool getwindowgeometry --shell "$window")"
import -window root "$artifacts/e2e_program_item_installed.png"
screen_w=$(xdpyinfo 2>/dev/null | sed -n 's/ *dimensions: *\([0-9]*\)x.*/\1/p')
screen_h=$(xdpyinfo 2>/dev/null | sed -n 's/ *dimensions: *[0-9]*x\([0-9]*\).*/\1/p')
: "${screen_w:=1280}" "${screen_h:=1024}"
dx=$((X + WIDTH / 2 - screen_w / 2))
dy=$((Y + HEIGHT / 2 - screen_h / 2))
[ "${dx#-}" -le 20 ] && [ "${dy#-}" -le 20 ] ||
  e2e_fail "the updater's window stands at $X,$Y (${WIDTH}x$HEIGHT), not in the middle"
[ -n "$icon" ] || e2e_fail "the updater's window carries no icon"
e2e_window_gone 'Zorva 更新' || e2e_fail "the updater's window stayed after installing"
echo "ok 1: 播放 on a missing program installs it through the updater"

# ------------------------------------------------------------- 2. start it
# Each start of shuzi.exe appends a time stamp, its arguments one a line,
# and an empty line to shuzi.log.
wait_runs() {
  local runs=0
  for _ in $(seq 300); do
    alive
    runs=$(grep -c '^$' "$client_dir/shuzi.log" 2>/dev/null || true)
    [ "${runs:-0}" -ge "$1" ] && return 0
    sleep 0.1
  done
  e2e_fail "shuzi.exe ran ${runs:-0} times, not $1"
}
# The sample program logs the name and the password's length, never the
# password.
expected_run=$(printf 'user_name=%s\nuser_password_length=%s\n' "$user" "${#password}")
last_run() {
  # The last block, without its time stamp.
  awk 'BEGIN { RS = "" } { block = $0 } END { print block }' "$client_dir/shuzi.log" |
    tail -n +2
}
press_play
wait_runs 1
[ "$(last_run)" = "$expected_run" ] || e2e_fail "shuzi.exe got other parameters: $(last_run)"
grep -q -- "$password" "$client_dir/shuzi.log" && e2e_fail "shuzi.log holds the password"
e2e_shot e2e_program_item_started.png
echo "ok 2: the second 播放 starts shuzi.exe with the user's name and password"

# ------------------------------------------------ 3. newer on the server: No
fetched_jobs=$(grep -cE 'GET /+dl/download_shuzi.xml' "$work/server.log")
printf '<?xml version="1.0" encoding="gb2312"?>\r\n<item name="shuzi">\r\n<version>1.5</version>\r\n</item>\r\n' \
  >"$content/shuzi.xml"
# The note the program shows may hold the focus: close it first.
for window in $(xdotool search --onlyvisible --class xmessage 2>/dev/null || true); do
  xdotool windowclose "$window" 2>/dev/null || xdotool windowkill "$window" 2>/dev/null || true
done
for _ in $(seq 50); do
  xdotool search --onlyvisible --class xmessage >/dev/null 2>&1 || break
  sleep 0.1
done
e2e_focus "$lesson"
press_play
question=$(e2e_find_window 信息) || e2e_fail "the question about the newer version did not appear"
e2e_shot e2e_program_item_question.png
[ "$(grep -c '^$' "$client_dir/shuzi.log")" = 1 ] || e2e_fail "the program started before the answer"
e2e_focus "$question"
xdotool key Escape  # No
wait_runs 2
[ "$(last_run)" = "$expected_run" ] || e2e_fail "after No, shuzi.exe got other parameters"
# A fetch would have come before the start.
[ "$(grep -cE 'GET /+dl/download_shuzi.xml' "$work/server.log")" = "$fetched_jobs" ] ||
  e2e_fail "No still fetched the item's job"
grep -q '<version>1.0</version>' "$client_dir/shuzi.xml" || e2e_fail "No changed the local version file"
echo "ok 3: a newer version asks first, and No starts the installed program"

# --------------------------------------------- 4. the program deleted: repair
cp "$sample_content/shuzi.xml" "$content/shuzi.xml"
version_fetches=$(grep -cE 'GET /+shuzi.xml' "$work/server.log")
rm "$client_dir/shuzi.exe"
for window in $(xdotool search --onlyvisible --class xmessage 2>/dev/null || true); do
  xdotool windowclose "$window" 2>/dev/null || xdotool windowkill "$window" 2>/dev/null || true
done
e2e_focus "$lesson"
press_play
repaired=
for _ in $(seq 600); do
  alive
  if [ -x "$client_dir/shuzi.exe" ] &&
    [ "$(grep -c 'zupdate\[[0-9]*\] info: update applied' "$client_dir/zorva.log")" = 2 ]; then
    repaired=1
    break
  fi
  sleep 0.1
done
[ -n "$repaired" ] || e2e_fail "播放 did not put the deleted shuzi.exe back"
grep -q 'zupdate\[[0-9]*\] info: 数字连连看 已修复（版本 1.0，shuzi.xml）：放回了缺少的文件 shuzi.exe。请再按“播放”运行。' \
  "$client_dir/zorva.log" || e2e_fail "the updater did not say what it repaired"
grep -q '不比已安装的版本' "$client_dir/zorva.log" && e2e_fail "the same version was refused"
cmp -s "$content/dl/shuzi.exe" "$client_dir/shuzi.exe" || e2e_fail "shuzi.exe is not the server's"
[ "$(grep -cE 'GET /+shuzi.xml' "$work/server.log")" = "$version_fetches" ] ||
  e2e_fail "the repair fetched the version file, which was whole"
e2e_window_gone 'Zorva 更新' || e2e_fail "the updater's window stayed after the repair"
press_play
wait_runs 3
echo "ok 4: a deleted program comes back through the same version's job"

echo "PASS: program item end to end; screenshots in $artifacts/e2e_program_item_*.png"
