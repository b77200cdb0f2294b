#!/usr/bin/env bash
# End to end: where the client hands over to the updater, with the real
# client, the real zupdate.exe and zorva-server under Xvfb; one scenario per
# run (each its own ctest entry). A working directory at version 1.0 is
# offered 2.1.
#   unstored  "dl" is a file, so the accepted program job cannot be stored:
#             the client neither starts the updater nor ends; the login
#             dialog stays with the reason (and no progress bar), and the
#             next attempt signs in at 1.0.
#   single    One client per working directory: a second start brings the
#             first one's login dialog to the front and ends; a client that
#             was killed leaves no lock behind; the update is accepted and
#             the updater starts the client again, which signs in at 2.1; a
#             start then brings its lesson window to the front. In another
#             folder, while an updater holds it (a file of its job stalled by
#             the server), a start says "正在更新程序，请稍后再试。" and ends;
#             once the update is cancelled a client starts there.
#
# usage: handoff_e2e.sh SCENARIO ZORVA ZUPDATE ZORVA_SERVER FAULTY_SERVER SERVER_DIR HELP_PAGE ARTIFACT_DIR
set -euo pipefail

source "$(dirname "$0")/e2e_common.sh"
e2e_take_args "SCENARIO ZORVA ZUPDATE ZORVA_SERVER FAULTY_SERVER SERVER_DIR HELP_PAGE ARTIFACT_DIR" \
  "scenario zorva zupdate server faulty server_dir help_page artifacts" "$@"
unset ZORVA_CLIENT_PID ZORVA_CLIENT_PROGRAM
user=e2euser
password=e2e-Pass1
e2e_begin "e2e_handoff_${scenario}_failure.png"
e2e_show_logs() {
  e2e_tail_logs 40 "$work"/*.log "$work"/*.out "$work"/*/zorva.log
  echo "--- client folder"
  ls -la "$work/client" "$work/client/dl" 2>/dev/null || true
  echo "--- processes"
  ps -eo pid,ppid,stat,etime,args | grep -F "$work" | grep -v grep || true
}

content=$work/content
mkdir -p "$content"
cp -r "$server_dir/sample-content/." "$content/"
cp -r "$server_dir/sample-update/." "$content/"
e2e_start_server "$user" "$password" "$content"
export ZORVA_SERVER_CANDIDATES="$base"

client_dir=$work/client
printf '<?xml version="1.0" encoding="gb2312"?>\r\n<zorva>1.0</zorva>\r\n' >"$work/version-1.0.xml"
e2e_prepare_client_dir "$client_dir" "$work/version-1.0.xml" "$help_page" "$zupdate"
login_title='欢迎您进入Zorva学习娱乐空间'

# start_client NAME: zorva started in the client folder, its output in
# $work/NAME.log; sets `pid`.
start_client() {
  (cd "$client_dir" && exec "$zorva") >"$work/$1.log" 2>&1 &
  pid=$!
  e2e_pids+=("$pid")
}

# ends_with PID CODE SECONDS: waits for the process to end with CODE.
ends_with() {
  local code=0
  for _ in $(seq $(($3 * 10))); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$1" 2>/dev/null && e2e_fail "process $1 still runs after $3 s"
  wait "$1" || code=$?
  [ "$code" = "$2" ] || e2e_fail "process $1 ended with code $code, not $2"
}

# accept_update: answers Yes to the update question.
accept_update() {
  local question
  question=$(e2e_find_window 信息) || e2e_fail "the update question did not appear"
  e2e_focus "$question"
  xdotool key Return
}

scenario_unstored() {
  printf 'not a folder\n' >"$client_dir/dl"
  start_client client
  client_pid=$pid
  e2e_sign_in --replace-name "$user" "$password"
  accept_update
  for _ in $(seq 300); do
    grep -q 'program update not handed over' "$client_dir/zorva.log" 2>/dev/null && break
    kill -0 "$client_pid" 2>/dev/null || e2e_fail "the client ended after the job could not be stored"
    sleep 0.1
  done
  grep -q 'program update not handed over (.*/dl/download.xml): 对不起，新版本的更新任务无法保存，这次不更新。' \
    "$client_dir/zorva.log" || e2e_fail "the client does not say that the job could not be stored"
  sleep 2
  kill -0 "$client_pid" 2>/dev/null || e2e_fail "the client ended"
  login=$(e2e_find_window "$login_title" 5) || e2e_fail "the login dialog did not stay"
  grep -q 'zupdate\[' "$client_dir/zorva.log" && e2e_fail "the updater was started"
  e2e_find_window 'Zorva 更新' 0 >/dev/null && e2e_fail "the updater's window is up"
  e2e_shot e2e_handoff_unstored.png
  echo "ok: a job that cannot be stored is not handed over; the login dialog stays"

  # The next attempt signs in at the installed version.
  rm "$client_dir/dl"
  e2e_focus "$login"
  xdotool key Return
  e2e_find_main_frame 1.0
  echo "ok: the next attempt signs in at 1.0"
}

scenario_single() {
  # As on a desktop: the window manager decides what comes to the front.
  e2e_start_window_manager
  # ---------------------------------------------- a second start: to the front
  start_client first
  first=$pid
  client_pid=$first
  login=$(e2e_find_window "$login_title" 120) || e2e_fail "the login dialog did not appear"
  eval "$(xdotool getwindowgeometry --shell "$login")"
  xmessage -geometry "$((WIDTH + 40))x$((HEIGHT + 40))+$((X - 20))+$((Y - 20))" \
    'a window over the login dialog' >/dev/null 2>&1 &
  e2e_pids+=("$!")
  cover=$(timeout 20 xdotool search --sync --onlyvisible --class xmessage | head -n 1) ||
    e2e_fail "the covering window did not appear"
  e2e_focus "$cover"
  start_client second
  ends_with "$pid" 0 20
  grep -q 'a client already runs in .*; its windows come to the front' "$client_dir/zorva.log" ||
    e2e_fail "the second start does not say that the first runs"
  grep -q 'another start in this folder: showing the windows' "$client_dir/zorva.log" ||
    e2e_fail "the first client did not hear of the second start"
  [ "$(xdotool search --onlyvisible --name "^$login_title\$" | wc -l)" = 1 ] ||
    e2e_fail "more than one login dialog"
  # Stacked above the covering window, and the active one.
  topmost() {
    xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //' | tr ', ' '\n\n' | grep . |
      while read -r id; do echo $((id)); done | grep -x -e "$login" -e "$cover" | tail -n 1
  }
  for _ in $(seq 50); do
    [ "$(topmost)" = "$login" ] && [ "$(xdotool getactivewindow)" = "$login" ] && break
    sleep 0.1
  done
  [ "$(topmost)" = "$login" ] || e2e_fail "the login dialog was not brought above the other window"
  [ "$(xdotool getactivewindow)" = "$login" ] || e2e_fail "the login dialog was not made the active window"
  e2e_shot e2e_handoff_front.png
  echo "ok: a second start brings the first client's login dialog to the front and ends"

  # -------------------------------------------------- killed: no lock behind
  kill -KILL "$first"
  wait "$first" 2>/dev/null || true
  e2e_window_gone "$login_title" 10 || e2e_fail "the killed client's dialog stayed"
  start_client third
  client_pid=$pid
  e2e_sign_in --replace-name "$user" "$password"
  echo "ok: a killed client leaves no lock behind"

  # ---------------------------------------- the updater's restart still works
  accept_update
  ends_with "$client_pid" 1 60
  e2e_sign_in --replace-name "$user" "$password"
  e2e_find_main_frame 2.1
  client_pid=$(xdotool getwindowpid "$frame")
  e2e_pids+=("$client_pid")
  grep -q 'zupdate\[[0-9]*\] info: update applied' "$client_dir/zorva.log" ||
    e2e_fail "the log does not say the update was applied"
  echo "ok: the updater applies the job and starts the client again, which signs in at 2.1"

  # ------------------------------------- signed in: the windows to the front
  e2e_wait_lesson_window
  login=$lesson
  e2e_focus "$cover"
  xdotool windowraise "$cover"
  start_client signed_in
  ends_with "$pid" 0 20
  for _ in $(seq 50); do
    [ "$(topmost)" = "$lesson" ] && break
    sleep 0.1
  done
  [ "$(topmost)" = "$lesson" ] || e2e_fail "the lesson window was not brought above the other window"
  [ "$(xdotool getwindowpid "$(xdotool getactivewindow)")" = "$(xdotool getwindowpid "$frame")" ] ||
    e2e_fail "no window of the client is active"
  e2e_shot e2e_handoff_front_signed_in.png
  echo "ok: a start while signed in brings the lesson window to the front"

  # ------------------------------------------ while an update holds the folder
  # An updater in a folder at 1.0 with the 2.1 job, its second file stalled
  # halfway by the server: it holds the folder until it is cancelled.
  client_dir=$work/updating
  e2e_prepare_client_dir "$client_dir" "$work/version-1.0.xml" "$help_page" "$zupdate"
  mkdir -p "$client_dir/dl"
  cp "$content/dl/download.xml" "$client_dir/dl/download.xml"
  e2e_start_listening "$work/stall-server.out" "$work/stall-server.log" "$faulty" "$content" \
    --stall /dl/zorva-2.1/zorva.xml
  (cd "$client_dir" && ZORVA_SERVER_CANDIDATES="$base" exec "$zupdate") >"$work/updater.out" 2>&1 &
  updater=$!
  e2e_pids+=("$updater")
  for _ in $(seq 300); do
    grep -q '正在下载 zorva.xml（2/2）' "$work/updater.out" && break
    sleep 0.1
  done
  grep -q '正在下载 zorva.xml（2/2）' "$work/updater.out" || e2e_fail "the updater did not reach the stalled file"
  start_client during
  during=$pid
  box=$(e2e_find_window zorva 60) || e2e_fail "the start during the update said nothing"
  e2e_shot e2e_handoff_update_under_way.png
  e2e_focus "$box"
  xdotool key Return
  ends_with "$during" 1 20
  grep -q 'an update is under way in .*: 正在更新程序，请稍后再试。' "$client_dir/zorva.log" ||
    e2e_fail "the log does not say that an update is under way"
  [ "$(xdotool search --onlyvisible --name "^$login_title\$" | wc -l)" = 0 ] ||
    e2e_fail "a login dialog came up during the update"
  echo "ok: a start during an update says so and ends"

  # Cancelled, the updater lets go of the folder: a client starts there.
  window=$(e2e_find_window 'Zorva 更新' 10) || e2e_fail "the updater window is not there"
  e2e_focus "$window"
  xdotool key space
  ends_with "$updater" 2 30
  start_client after
  e2e_find_window "$login_title" 120 >/dev/null || e2e_fail "no client started after the update"
  echo "ok: once the update has ended a client starts"
}

case $scenario in
  unstored | single) "scenario_$scenario" ;;
  *) e2e_fail "no scenario $scenario" ;;
esac
echo "PASS: hand-off end to end ($scenario); screenshots in $artifacts/e2e_handoff_*.png"
