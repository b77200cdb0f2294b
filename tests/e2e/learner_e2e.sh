#!/usr/bin/env bash
# End to end: a learner's place kept across runs, with the real zorva under
# Xvfb, the real movie player and zorva-server's sample content, whose first
# lesson's first page keeps a shared object (ZORVA_E2E_SAVING_MOVIE writes
# it). A learner with a Chinese name (张三) plays the first lesson to page 3
# and the client is killed. Signed in again, the lesson waits selected:
# "播放" asks "上次学到第3页，是否从第3页继续？" ("信息") and Yes shows page 3;
# back on page 1 the movie finds what it saved before the kill. learners/
# holds one folder for the learner, named as a UTF-8 terminal shows it. A
# second learner on the same computer meets neither the selection nor the
# question. Screenshots of the window on coming back, of the question and of
# the second learner's window are kept.
#
# usage: learner_e2e.sh ZORVA ZORVA_SERVER CONTENT_DIR HELP_PAGE ARTIFACT_DIR
set -euo pipefail

source "$(dirname "$0")/e2e_common.sh"
e2e_take_client_args "$@"
e2e_begin e2e_learner_failure.png
e2e_server_log_lines=40

mkdir -p "$work"
cp -r "$content" "$work/content"
"${ZORVA_E2E_SAVING_MOVIE:?the program that writes the saving page}" \
  "$work/content/lesson/pinyin_shengmu/0010/page01.swf"
learner=张三
e2e_map_characters "$learner"
"$server" add-user e2ebob e2e-Pass2 --db "$work/zorva.db" >/dev/null
e2e_serve_and_start_client "$learner" e2e-Pass1 "$work/content" \
  '{base};http://127.0.0.1:1;http://127.0.0.1:9/none'
e2e_sign_in "$learner" e2e-Pass1
e2e_wait_lesson_window

# stop_client: the client ends at once, as a killed program does.
stop_client() {
  kill -9 "$client_pid" 2>/dev/null || true
  wait "$client_pid" 2>/dev/null || true
  e2e_window_gone 主窗口 20 || e2e_fail "the lesson window stayed after the client ended"
}
# no_question SECONDS: no "信息" question comes within SECONDS.
no_question() {
  if e2e_find_window 信息 "$1" >/dev/null; then e2e_fail "$2"; fi
}

# The first lesson of the catalogue (three pages), played to its third page.
e2e_click "$lesson" $e2e_lesson_tree_first_row
xdotool key Down Down
e2e_click "$lesson" $e2e_lesson_play
no_question 2 "the first play of a lesson asked where to start"
e2e_wait_title '^正在播放3$' 90 "the third page never showed"
stop_client
folder=$client_dir/learners/$learner
[ "$(ls "$client_dir/learners")" = "$learner" ] ||
  e2e_fail "learners/ does not hold one folder named $learner: $(ls "$client_dir/learners" | od -c | head)"
progress=$folder/progress.txt
grep -q '^3 0 :pinyin_shengmu :' "$progress" || e2e_fail "page 3 was not recorded: $(cat "$progress")"
[ "$(stat -c %a "$folder")" = 700 ] || e2e_fail "the learner's folder is not 0700"
! grep -q e2e-Pass1 "$progress" || e2e_fail "the progress file holds the password"
[ -s "$folder/movies.json" ] || e2e_fail "what page 1 saved did not reach movies.json"
saved_first=$(cat "$folder/movies.json")

# Signed in again: the lesson is selected, "播放" asks, Yes shows page 3.
e2e_start_client "$client_dir" "$work/client2.log"
e2e_sign_in --replace-name "$learner" e2e-Pass1
e2e_wait_lesson_window
e2e_shot e2e_learner_back.png
: >"$work/titles"
e2e_click "$lesson" $e2e_lesson_play
question=$(e2e_find_window 信息 30) || e2e_fail "播放 did not ask where to go on"
e2e_shot e2e_learner_question.png
e2e_focus "$question"
xdotool key Return # Yes
e2e_wait_title '^正在播放3$' 60 "Yes did not show the third page"
! grep -q '^正在播放[12]$' "$work/titles" || e2e_fail "the lesson went through pages 1 or 2 after Yes"
stop_client

# Another learner on the same computer: nothing selected, nothing asked.
e2e_start_client "$client_dir" "$work/client3.log"
e2e_sign_in --replace-name e2ebob e2e-Pass2
e2e_wait_lesson_window
e2e_shot e2e_learner_other.png
e2e_click "$lesson" $e2e_lesson_play
no_question 3 "the second learner was asked about the first learner's lesson"
[ "$(xdotool getwindowname "$lesson")" = 主窗口 ] || e2e_fail "a lesson started for the second learner"
[ -d "$client_dir/learners/e2ebob" ] || e2e_fail "the second learner got no folder"
[ ! -e "$client_dir/learners/e2ebob/progress.txt" ] || e2e_fail "the second learner has progress"
[ "$(ls "$client_dir/learners" | sort | tr '\n' ' ')" = "e2ebob $learner " ] ||
  e2e_fail "learners/ holds other folders: $(ls "$client_dir/learners")"
stop_client

# 张三 once more, starting the lesson from its first page (No): the movie
# finds its shared object of the first run and saves anew, which reaches
# the file within a second or two.
[ "$(cat "$folder/movies.json")" = "$saved_first" ] || e2e_fail "movies.json changed without a movie"
e2e_start_client "$client_dir" "$work/client4.log"
e2e_sign_in --replace-name "$learner" e2e-Pass1
e2e_wait_lesson_window
: >"$work/titles"
e2e_click "$lesson" $e2e_lesson_play
question=$(e2e_find_window 信息 30) || e2e_fail "播放 did not ask where to go on"
e2e_focus "$question"
xdotool key Escape # No
e2e_wait_title '^正在播放1$' 60 "No did not start the lesson from its first page"
until=$((SECONDS + 20))
while [ "$(cat "$folder/movies.json")" = "$saved_first" ] && [ $SECONDS -lt $until ]; do sleep 0.5; done
[ "$(cat "$folder/movies.json")" != "$saved_first" ] ||
  e2e_fail "page 1 did not find and save anew what it saved before the restart:" \
    "$(cat "$folder/movies.json")"

echo "PASS: screenshots: $artifacts/e2e_learner_back.png $artifacts/e2e_learner_question.png" \
  "$artifacts/e2e_learner_other.png"
