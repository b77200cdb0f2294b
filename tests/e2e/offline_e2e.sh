#!/usr/bin/env bash
# End to end: learning on when no server answers. A learner signs in online
# and keeps the lesson list "拼音" (two lessons) from the tree; the client
# and then the server stop. Started again, the login dialog says no server
# answers, and offers "离线学习" (a line that makes the dialog taller) only to
# the learner who signed in here before: a stranger gets no offer and is
# refused, a wrong password is refused as online. With the right one, from
# the keyboard, the lesson window shows the catalogue as last seen; the kept
# lesson plays through its pages from the store and on into the next kept
# lesson, which ends where the kept lessons end; a lesson not kept does not
# play and says why.
#
# usage: offline_e2e.sh ZORVA ZORVA_SERVER CONTENT_DIR HELP_PAGE ARTIFACT_DIR
set -euo pipefail

source "$(dirname "$0")/e2e_common.sh"
e2e_take_client_args "$@"
user=offuser
password=off-Pass1
e2e_begin e2e_offline_failure.png
e2e_server_log_lines=40

e2e_start_window_manager
e2e_serve_and_start_client "$user" "$password" "$content" '{base}'
# The server started just before the client.
server_pid=${e2e_pids[${#e2e_pids[@]} - 2]}
e2e_sign_in "$user" "$password"
e2e_wait_lesson_window

# The first list kept from the keyboard (Ctrl+S) as a parent would.
e2e_keep_first_list
[ -f "$client_dir/catalogue.seen" ] || e2e_fail "the catalogue seen online was not kept"

# No client, and no server any more.
kill "$client_pid"
wait "$client_pid" 2>/dev/null || true
kill "$server_pid"
wait "$server_pid" 2>/dev/null || true

# dialog_height: the login dialog's height now.
dialog_height() {
  xwininfo -id "$login" | sed -n 's/.*Height: *//p'
}
# try_online NAME PASSWORD: types both into the dialog and presses Enter,
# then waits until the sign-in has looked for a server.
try_online() {
  e2e_click "$login" $e2e_login_user_name
  xdotool key ctrl+a
  xdotool type --delay 30 "$1"
  xdotool key Tab ctrl+a
  xdotool type --delay 30 "$2"
  xdotool key Return
  sleep 2
}

e2e_start_client "$client_dir" "$work/client2.log"
login=$(e2e_find_window '欢迎您进入Zorva学习娱乐空间' 120) || e2e_fail "the login dialog did not appear"
e2e_focus "$login"
plain_height=$(dialog_height)

# A learner who never signed in here online: no offer.
try_online stranger some-Pass2
[ "$(dialog_height)" = "$plain_height" ] || e2e_fail "a stranger was offered to learn offline"
e2e_shot e2e_offline_stranger.png

# The learner who did: the offer, and a wrong password refused.
try_online "$user" wrong-Pass
[ "$(dialog_height)" -gt "$plain_height" ] || e2e_fail "no offer to learn offline"
xdotool key Return # "离线学习" holds the focus
for _ in $(seq 50); do
  grep -q "offline sign-in of $user refused: not the password" "$work/client2.log" && break
  sleep 0.1
done
grep -q "offline sign-in of $user refused: not the password" "$work/client2.log" ||
  e2e_fail "a wrong password was not refused"
e2e_find_window "Zorva学习娱乐空间 版本2.0" 0 >/dev/null && e2e_fail "a wrong password signed in"

# The right password, all from the keyboard.
try_online "$user" "$password"
e2e_shot offline-sign-in.png
xdotool key Return
e2e_wait_lesson_window
grep -q "$user signed in offline" "$work/client2.log" || e2e_fail "not signed in offline"

# The catalogue as last seen; the kept lesson plays from the store, page by
# page, and the next kept lesson follows it.
e2e_click "$lesson" $e2e_lesson_tree_first_row
xdotool key Down Down
e2e_click "$lesson" $e2e_lesson_play
e2e_wait_title '^正在播放1$' 60 "the kept lesson's first page never showed"
e2e_wait_title '^正在播放2$' 60 "the second page never showed"
e2e_shot e2e_offline_playing.png
e2e_wait_title '^正在播放3$' 60 "the third page never showed"
e2e_wait_title '^开始播放\.\.\.\.\.\.$' 60 "the next kept lesson did not follow"
e2e_wait_title '^正在播放3$' 90 "the next kept lesson did not play through"
# Past the kept lessons nothing is asked for: the window comes back.
e2e_wait_title '^主窗口$' 60 "playback did not end after the last kept lesson"
grep -q '正在读取课程内容' <(tail -n 1 "$work/titles") && e2e_fail "a lesson not kept was asked for"
# Offline, no server is tried at all.
sed -n "/$user signed in offline/,\$p" "$work/client2.log" | grep -q "Couldn't connect" &&
  e2e_fail "a server was tried while offline"

# A lesson not kept ("基本笔画", the next list's) is greyed; played, it says
# why in a box and does not start.
e2e_focus "$lesson"
e2e_click "$lesson" $e2e_lesson_app_list
sleep 0.5
e2e_click "$lesson" $e2e_lesson_tree_first_row
xdotool key Down Down Down Down Down
e2e_shot e2e_offline_not_kept.png
e2e_click "$lesson" $e2e_lesson_play
e2e_find_window "$(basename "$zorva")" 20 >/dev/null || e2e_fail "a lesson not kept played without a word"
e2e_shot e2e_offline_not_kept_box.png
xdotool key Return
e2e_window_gone "$(basename "$zorva")" || e2e_fail "the box did not close"
[ "$(xdotool getwindowname "$lesson")" = 主窗口 ] || e2e_fail "a lesson not kept started"
echo "PASS: signed in offline, kept lessons played from the store, the rest refused"
