#!/usr/bin/env bash
# End to end: a parent's daily limit and the learning record, with the real
# zorva under Xvfb and zorva-server's sample content, on a clock that runs
# twenty times as fast (ZORVA_TEST_CLOCK_SCALE; a release build has no such
# clock). 张三 may learn 2 minutes a day: the notice comes one minute
# before the end, the lesson stops at the end of its page with
# "今天的时间已经用完了，明天再来吧！", and "播放" says the same, also after a
# restart. Through "家长设置" the parent sets the PIN and gives 15 more
# minutes, and the lesson plays again, to its end. "学习记录" then shows
# today's minutes as the record holds them, and its CSV export holds the
# same figures and the finished lesson.
# Screenshots of the notice, the stop, the settings and the report are
# kept.
#
# usage: family_e2e.sh ZORVA ZORVA_SERVER CONTENT_DIR HELP_PAGE ARTIFACT_DIR
set -euo pipefail

source "$(dirname "$0")/e2e_common.sh"
e2e_take_client_args "$@"
e2e_begin e2e_family_failure.png
export ZORVA_TEST_CLOCK_SCALE=20
learner=张三
used=今天的时间已经用完了，明天再来吧！
e2e_map_characters "$learner"
e2e_start_window_manager

# The parent's limit, as "家长设置" writes it: 2 minutes every day, lessons
# and program items together.
client_dir=$work/client
mkdir -p "$client_dir/parent"
chmod 700 "$client_dir/parent"
printf 'zorva-limits 1\nlimit :%s 1 2 2 - -\n' "$learner" >"$client_dir/parent/limits"

# start_signed_in [--replace-name]: the client started and 张三 signed in,
# the first lesson chosen.
start_signed_in() {
  e2e_start_client "$client_dir" "$work/client.log"
  e2e_sign_in "$@" "$learner" e2e-Pass1
  e2e_wait_lesson_window
  e2e_click "$lesson" $e2e_lesson_tree_first_row
  xdotool key Down Down
}
# refused_message SHOT: the message that today's time is used, kept as SHOT
# and answered.
refused_message() {
  local box
  box=$(e2e_find_window zorva 30) || e2e_fail "no message came: $1"
  e2e_wait_still 1
  xdotool getwindowfocus >/dev/null
  import -window root "$artifacts/$1"
  e2e_focus "$box"
  xdotool key Return
  e2e_window_gone zorva 10 || e2e_fail "the message did not close"
}
record() { cat "$client_dir/learners/$learner/learning-record"; }

e2e_start_server "$learner" e2e-Pass1 "$content"
export ZORVA_SERVER_CANDIDATES="$base;$base;$base"
e2e_prepare_client_dir "$client_dir" "$content/zorva.xml" "$help_page"
start_signed_in
e2e_click "$lesson" $e2e_lesson_play
e2e_wait_title '^正在播放1$' 60 "the lesson did not start"
notice=$(e2e_find_window 提示 60) || e2e_fail "no notice one minute before the end"
e2e_wait_still 1
import -window root "$artifacts/e2e_family_notice.png"
e2e_focus "$notice"
xdotool key Return
# The stop comes at a page's end: the window is back on its blank page.
e2e_wait_title '^主窗口$' 90 "the lesson did not stop"
refused_message e2e_family_stop.png
grep -q "^day $(date +%F) " <(record) || e2e_fail "today is not in the record: $(record)"
e2e_click "$lesson" $e2e_lesson_play
refused_message e2e_family_play_refused.png

# A restart gives no time back.
kill "$client_pid"
wait "$client_pid" 2>/dev/null || true
e2e_window_gone 主窗口 20 || e2e_fail "the client did not end"
cat "$work/client.log" >>"$work/first_run.log"
start_signed_in --replace-name
e2e_click "$lesson" $e2e_lesson_play
refused_message e2e_family_refused_after_restart.png

# The parent sets the PIN and gives 15 minutes more; the lesson plays.
e2e_find_main_frame
e2e_focus "$frame"
xdotool key F10
sleep 0.5
xdotool key Down Down Down Down Down Return
e2e_find_window 家长密码 30 >/dev/null || e2e_fail "no PIN question"
xdotool type --delay 30 2468
xdotool key Return
sleep 1
e2e_find_window 家长密码 30 >/dev/null || e2e_fail "the PIN was not asked again"
xdotool type --delay 30 2468
xdotool key Return
settings=$(e2e_find_window 家长设置 30) || e2e_fail "the settings did not open after the PIN"
[ "$(stat -c %a "$client_dir/parent/pin")" = 600 ] || e2e_fail "the PIN file is not 0600"
! grep -q 2468 "$client_dir/parent/pin" || e2e_fail "the PIN file holds the PIN"
xdotool key alt+e
e2e_wait_still 2
import -window root "$artifacts/e2e_family_settings.png"
grep -q "^extra :$learner $(date +%F) 15$" "$client_dir/parent/limits" ||
  e2e_fail "the 15 minutes were not kept: $(cat "$client_dir/parent/limits")"
xdotool key Escape
e2e_window_gone 家长设置 10 || e2e_fail "the settings did not close"
e2e_click "$lesson" $e2e_lesson_play
# A stop after the first page leaves the lesson on a later one: the learner
# is asked where to go on, and No starts it from its first page.
if question=$(e2e_find_window 信息 10); then
  e2e_focus "$question"
  xdotool key Escape
fi
e2e_wait_title '^正在播放' 60 "the lesson did not start with the PIN's minutes"
# Played to its end this time: the record holds it as finished.
for _ in $(seq 900); do grep -q '^done ' <(record) && break; sleep 0.1; done
grep -q "^done $(date +%F) :" <(record) || e2e_fail "the finished lesson is not in the record: $(record)"
e2e_click "$lesson" $e2e_lesson_pause

# The report shows today's minutes and the CSV the same.
e2e_focus "$frame"
xdotool key F10
sleep 0.5
xdotool key Down Down Down Down Return
e2e_find_window 学习记录 30 >/dev/null || e2e_fail "the report did not open"
e2e_wait_still 2
import -window root "$artifacts/e2e_family_report.png"
xdotool key alt+c
e2e_find_window 导出表格 30 >/dev/null || e2e_fail "the export did not ask where"
sleep 1
xdotool key ctrl+a
xdotool type --delay 10 "$work/week.csv"
xdotool key Return
for _ in $(seq 100); do [ -s "$work/week.csv" ] && break; sleep 0.1; done
[ -s "$work/week.csv" ] || e2e_fail "the CSV was not written"
cp "$work/week.csv" "$artifacts/e2e_family_week.csv"
seconds=$(record | awk -v d="$(date +%F)" '$1 == "day" && $2 == d { print $3 }')
minutes=$(((seconds + 30) / 60))
[ "$minutes" -ge 2 ] || e2e_fail "the record holds $seconds s for today, less than the limit"
csv_minutes=$(awk -F, -v d="$(date +%F)" '$1 == d { print $3 }' "$work/week.csv")
[ "${csv_minutes:-x}" -ge $((minutes - 1)) ] && [ "$csv_minutes" -le $((minutes + 1)) ] ||
  e2e_fail "the CSV says $csv_minutes minutes, the record $minutes"
head -c 3 "$work/week.csv" | od -An -tx1 | grep -q 'ef bb bf' || e2e_fail "the CSV has no byte order mark"
grep -q "学习记录,$learner," "$work/week.csv" || e2e_fail "the CSV lost the learner's name"
grep -q "^认识声母,$(date +%F)" "$work/week.csv" || e2e_fail "the CSV does not list the finished lesson"
echo "PASS: notice, stop, refusal after a restart, the PIN's minutes; $minutes minutes and the finished lesson in record and CSV"
