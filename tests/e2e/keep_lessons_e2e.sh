#!/usr/bin/env bash
# End to end: a lesson list kept on this computer from the tree with the
# keyboard, as a parent would. Ctrl+S on the list queues its two lessons;
# the store then holds every page movie byte for byte as the server sends
# it, the tree marks both lessons, and "功能列表" > "下载管理" lists them and
# takes a storage limit from the keyboard. The
# client is killed and started again: the store is as it was, the kept
# lessons are asked after with their validators (304 from the server), and
# a kept lesson plays without its movies being fetched.
#
# usage: keep_lessons_e2e.sh ZORVA ZORVA_SERVER CONTENT_DIR HELP_PAGE ARTIFACT_DIR
set -euo pipefail

source "$(dirname "$0")/e2e_common.sh"
e2e_take_client_args "$@"
user=keepuser
password=keep-Pass1
e2e_begin e2e_keep_failure.png
e2e_server_log_lines=40

e2e_start_window_manager
e2e_serve_and_start_client "$user" "$password" "$content" '{base};{base};{base}'
e2e_sign_in "$user" "$password"
e2e_wait_lesson_window

# The first list kept from the keyboard (Ctrl+S) as a parent would.
e2e_keep_first_list

# Every movie kept is the server's, and its recorded hash is its own.
for dir in pinyin_shengmu pinyin_yunmu; do
  for served in "$content/lesson/$dir/0010/"*.swf; do
    name=$(basename "$served")
    kept=$client_dir/store/lesson/$dir/$name
    cmp -s "$served" "$kept" || e2e_fail "$dir/$name is not kept byte for byte"
    grep -q "^file lesson/$dir/$name [0-9]* $(sha256sum <"$kept" | cut -d' ' -f1) " "$manifest" ||
      e2e_fail "$dir/$name is recorded with another hash"
  done
done
e2e_shot e2e_keep_tree.png

# The download manager from the keyboard: F10, Down three times, Enter.
e2e_find_main_frame
e2e_focus "$frame"
xdotool key F10
sleep 0.5
xdotool key Down Down Down Return
downloads=$(e2e_find_window 下载管理 20) || e2e_fail "the download manager did not open"
e2e_shot e2e_keep_manager.png

# The storage limit from the keyboard: Alt+L, 2 GB, Enter. It is kept with
# the store, and Enter pressed no button on the way.
e2e_focus "$downloads"
xdotool key alt+l ctrl+a
xdotool type 2
xdotool key Return
for _ in $(seq 50); do
  grep -qx 'limit 2147483648' "$client_dir/store/limit.txt" 2>/dev/null && break
  sleep 0.1
done
grep -qx 'limit 2147483648' "$client_dir/store/limit.txt" 2>/dev/null ||
  e2e_fail "the limit set in the download manager was not kept: $(cat "$client_dir/store/limit.txt" 2>&1)"
e2e_shot e2e_keep_limit.png

# Killed and started again: the kept lessons are asked after, not fetched.
kill -9 "$client_pid"
wait "$client_pid" 2>/dev/null || true
before=$(wc -l <"$work/server.log")
e2e_start_client "$client_dir" "$work/client2.log"
e2e_sign_in --replace-name "$user" "$password"
e2e_wait_lesson_window
for _ in $(seq 200); do
  grep -q "GET /lesson/pinyin_yunmu/0010/page01.swf 304" "$work/server.log" && break
  sleep 0.1
done
grep -q "GET /lesson/pinyin_shengmu/0010/page01.swf 304" "$work/server.log" ||
  e2e_fail "the kept lessons were not revalidated"
if sed -n "$((before + 1)),\$p" "$work/server.log" | grep -q '^GET /lesson/pinyin_[a-z]*/0010/.* 200'; then
  e2e_fail "a kept movie was fetched again"
fi
[ "$(grep -c '^lesson ' "$manifest")" = 2 ] || e2e_fail "the store lost a lesson across the kill"

# A kept lesson plays from the store: its lesson request goes out as ever,
# its movies are not asked for.
e2e_click "$lesson" $e2e_lesson_tree_first_row
xdotool key Down Down
e2e_click "$lesson" $e2e_lesson_play
e2e_wait_title '^正在播放2$' 60
sed -n "$((before + 1)),\$p" "$work/server.log" | grep -q 'lesson_dir=pinyin_shengmu&action=lesson 200' ||
  e2e_fail "the kept lesson's lesson request was not sent"
if sed -n "$((before + 1)),\$p" "$work/server.log" | grep -q '^GET /lesson/pinyin_shengmu/0010/page0[12].swf 200'; then
  e2e_fail "a kept lesson's movie was fetched to play it"
fi
e2e_shot e2e_keep_playing.png
echo "PASS: a lesson list kept from the tree, intact across a kill, revalidated, played from the store"
