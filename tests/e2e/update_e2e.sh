#!/usr/bin/env bash
# End to end: the updater with the real client and servers under Xvfb, one
# scenario per run (each its own ctest entry):
#   accept    A client at version 1.0 is offered 2.1; the user accepts; the
#             client ends with code 1, the updater applies the job and starts
#             the client again, which signs in with "... 版本2.1" in its title.
#   tampered  A tampered job is refused with a message, and nothing changes
#             but the job, which is used up.
#   cancel    Cancel while a file stalls halfway leaves everything as it was.
#   restart   A program update that fails (a file the server does not have)
#             and then one that is refused (a broken signature): each time
#             the updater says why and starts the client again, which is
#             still 1.0.
#   two       Two updaters in one folder: the first, installing a 301-file
#             job, is stopped (SIGSTOP) half-way; a second updater with a
#             newer job, --install-from and --recover all say that another
#             update is running and change nothing; the first goes on and
#             leaves its version whole; then the second's job applies.
#   messages  What the updater prints and logs holds no raw control or
#             direction-changing character; a dl/ that is a symbolic link
#             and a 200 MB job file are refused with messages that say so.
# "As it was" compares every path, mode and byte, except the log file, the
# used-up job and the update lock's file.
#
# usage: update_e2e.sh SCENARIO ZORVA ZUPDATE ZORVA_SERVER FAULTY_SERVER SERVER_DIR HELP_PAGE ARTIFACT_DIR ZORVA_TOOL
set -euo pipefail

source "$(dirname "$0")/e2e_common.sh"
e2e_take_args "SCENARIO ZORVA ZUPDATE ZORVA_SERVER FAULTY_SERVER SERVER_DIR HELP_PAGE ARTIFACT_DIR ZORVA_TOOL" \
  "scenario zorva zupdate server faulty server_dir help_page artifacts tool" "$@"
unset ZORVA_CLIENT_PID ZORVA_CLIENT_PROGRAM
user=e2euser
password=e2e-Pass1
e2e_begin "e2e_update_${scenario}_failure.png"
e2e_show_logs() {
  e2e_tail_logs 30 "$work"/*.log "$work"/*.out "$work"/*/zorva.log
  echo "--- processes"
  ps -eo pid,ppid,stat,etime,args | grep -E 'zorva|zupdate' | grep -v grep || true
}

# The sample content with the 2.1 update laid over it.
content=$work/content
mkdir -p "$content"
cp -r "$server_dir/sample-content/." "$content/"
cp -r "$server_dir/sample-update/." "$content/"

e2e_start_server "$user" "$password" "$content"
real_base=$base

# A working directory as an installation at version 1.0 holds it.
printf '<?xml version="1.0" encoding="gb2312"?>\r\n<zorva>1.0</zorva>\r\n' >"$work/version-1.0.xml"
new_workdir() {
  e2e_prepare_client_dir "$1" "$work/version-1.0.xml" "$help_page" "$zupdate"
  mkdir -p "$1/dl"
}

# Every path with its kind and mode, and every file's hash; not the log, not
# the job, not the lock's file (the first updater makes it).
snapshot() {
  (cd "$1" && find . \( -path ./zorva.log -o -path ./dl/download.xml -o -path ./zupdate.lock \) \
    -prune -o -printf '%y %m %p\n' | sort &&
    find . -type f ! -path ./zorva.log ! -path ./dl/download.xml ! -path ./zupdate.lock -print0 |
    sort -z | xargs -0 sha256sum)
}

# The updater's result stays two seconds on its window; here nobody reads it.
export ZORVA_UPDATER_RESULT_MS=300

scenario_accept() {
client_dir=$work/client
new_workdir "$client_dir"
export ZORVA_SERVER_CANDIDATES="http://127.0.0.1:1;$real_base"
e2e_start_client "$client_dir" "$work/client.out"
e2e_sign_in --replace-name "$user" "$password"
e2e_accept_program_update e2e_update_question.png

e2e_sign_in --replace-name "$user" "$password"
e2e_find_main_frame 2.1
e2e_pids+=("$(xdotool getwindowpid "$frame")")
e2e_shot e2e_update_main_frame.png
cmp -s "$content/dl/zorva-2.1/zorva.xml" "$client_dir/zorva.xml" || e2e_fail "zorva.xml is not 2.1's"
cmp -s "$content/dl/zorva-2.1/help/whatsnew.htm" "$client_dir/help/whatsnew.htm" ||
  e2e_fail "help/whatsnew.htm is not in place"
[ -z "$(ls "$client_dir/dl")" ] || e2e_fail "the job was not used up: dl/ holds $(ls "$client_dir/dl")"
grep -q 'zupdate\[[0-9]*\] info: update applied' "$client_dir/zorva.log" ||
  e2e_fail "the log does not say the update was applied"
kill "${e2e_pids[-1]}" 2>/dev/null || true
echo "ok: 1.0 -> 2.1 through the client, back at 2.1"
}

scenario_tampered() {
tampered=$work/tampered
new_workdir "$tampered"
sed 's/<restart>1</<restart>0</' "$content/dl/download.xml" >"$tampered/dl/download.xml"
cmp -s "$content/dl/download.xml" "$tampered/dl/download.xml" && e2e_fail "the job was not changed"
before=$(snapshot "$tampered")
(cd "$tampered" && exec "$zupdate") >"$work/tampered.out" 2>&1 &
updater_pid=$!
e2e_pids+=("$updater_pid")
box=$(timeout 60 xdotool search --sync --onlyvisible --name '^zupdate$' | head -n 1) ||
  e2e_fail "the updater showed no message for a tampered job"
sleep 0.5
import -window root "$artifacts/e2e_update_tampered.png"
xdotool windowfocus --sync "$box" || true
xdotool key Return
code=0
wait "$updater_pid" || code=$?
[ "$code" = 1 ] || e2e_fail "the updater ended with code $code for a tampered job, not 1"
grep -q '签名无效' "$work/tampered.out" || e2e_fail "the refusal does not name the signature"
[ "$(snapshot "$tampered")" = "$before" ] || e2e_fail "a tampered job changed the working directory"
[ ! -e "$tampered/dl/download.xml" ] || e2e_fail "the tampered job was not used up"
echo "ok: a tampered job is refused and changes nothing"
}

scenario_cancel() {
cancel_dir=$work/cancel
new_workdir "$cancel_dir"
cp "$content/dl/download.xml" "$cancel_dir/dl/download.xml"
e2e_start_listening "$work/stall-server.out" "$work/stall-server.out.log" "$faulty" "$content" --stall /dl/zorva-2.1/zorva.xml
before=$(snapshot "$cancel_dir")
(cd "$cancel_dir" && ZORVA_SERVER_CANDIDATES="$base" exec "$zupdate") >"$work/cancel.out" 2>&1 &
updater_pid=$!
e2e_pids+=("$updater_pid")
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Zorva 更新$' | head -n 1) ||
  e2e_fail "the updater window did not appear"
for _ in $(seq 100); do
  grep -q '正在下载 zorva.xml（2/2）' "$work/cancel.out" && break
  sleep 0.1
done
ls -d "$cancel_dir"/dl/update-* >/dev/null 2>&1 || e2e_fail "no staging folder while downloading"
e2e_shot e2e_update_cancel.png
xdotool windowfocus --sync "$window" || true
xdotool key space
code=0
wait "$updater_pid" || code=$?
[ "$code" = 2 ] || e2e_fail "the updater ended with code $code after cancel, not 2"
[ "$(snapshot "$cancel_dir")" = "$before" ] || e2e_fail "cancel left the working directory changed"
echo "ok: cancel restores everything"
}

# answer_update_question: Yes to "发现新版本，是否下载？", then waits for the
# client (`client_pid`, not necessarily a child of this script) to end.
answer_update_question() {
  local question
  question=$(e2e_find_window 信息 120) || e2e_fail "the update question did not appear"
  e2e_focus "$question"
  xdotool key Return
  for _ in $(seq 300); do
    kill -0 "$client_pid" 2>/dev/null || return 0
    sleep 0.1
  done
  e2e_fail "the client did not end after handing the update over"
}

# updater_box SHOT: waits for the updater's message box, keeps a screenshot
# and presses Enter on it.
updater_box() {
  local box
  box=$(e2e_find_window zupdate 120) || e2e_fail "the updater showed no message"
  e2e_shot "$1"
  e2e_focus "$box"
  xdotool key Return
}

# restarted_client: the client the updater started again; sets `client_pid`.
restarted_client() {
  local login
  login=$(e2e_find_window '欢迎您进入Zorva学习娱乐空间' 120) ||
    e2e_fail "the updater did not start the client again"
  client_pid=$(xdotool getwindowpid "$login")
  e2e_pids+=("$client_pid")
}

scenario_restart() {
client_dir=$work/client
new_workdir "$client_dir"
# Round 1: the job's first file is not on the server.
rm "$content/dl/zorva-2.1/help/whatsnew.htm"
export ZORVA_SERVER_CANDIDATES="$real_base"
e2e_start_client "$client_dir" "$work/client.out"
e2e_sign_in --replace-name "$user" "$password"
answer_update_question
updater_box e2e_update_restart_failed.png
restarted_client
grep -q 'zupdate\[[0-9]*\] warning: 下载 /dl/zorva-2.1/help/whatsnew.htm 失败（服务器答复 HTTP 404）' \
  "$client_dir/zorva.log" || e2e_fail "the updater did not log the failed download"
echo "ok: a failed program update starts the client again"

# Round 2: a job whose signature no longer fits.
sed -i 's/<version>2.1</<version>2.2</' "$content/dl/download.xml"
e2e_sign_in --replace-name "$user" "$password"
answer_update_question
updater_box e2e_update_restart_refused.png
restarted_client
grep -q 'zupdate\[[0-9]*\] warning: 更新任务的签名无效' "$client_dir/zorva.log" ||
  e2e_fail "the updater did not log the refusal"
[ "$(grep -c 'zupdate\[[0-9]*\] info: started .* again' "$client_dir/zorva.log")" = 2 ] ||
  e2e_fail "the updater did not say twice that it started the client again"

# The client runs on at 1.0: No to the question shows the frame.
e2e_sign_in --replace-name "$user" "$password"
question=$(e2e_find_window 信息 120) || e2e_fail "the update question did not appear"
e2e_focus "$question"
xdotool key Escape
e2e_find_main_frame 1.0
cmp -s "$work/version-1.0.xml" "$client_dir/zorva.xml" || e2e_fail "zorva.xml is no longer 1.0's"
[ ! -e "$client_dir/help/whatsnew.htm" ] || e2e_fail "a file of the failed update stayed"
kill "$client_pid" 2>/dev/null || true
echo "ok: a refused program update starts the client again"
}

# Runs the updater without a window in $1 with the rest as its environment
# (name=value) and arguments; its output goes to $work/$(basename $1).out.
updater_in() {
  local dir=$1
  shift
  (cd "$dir" && exec env QT_QPA_PLATFORM=offscreen ZORVA_SERVER_CANDIDATES="$real_base" "$@") \
    >>"$work/$(basename "$dir").out" 2>&1
}

scenario_two() {
# Version 2.1: 300 lesson files and its version file; 2.2: one file and its.
big=$content/dl/big-2.1
for i in $(seq 300); do
  mkdir -p "$big/lessons/$((i % 10))"
  printf 'page %s of 2.1\n' "$i" >"$big/lessons/$((i % 10))/page$i.swf"
done
printf '<?xml version="1.0" encoding="gb2312"?>\r\n<zorva>2.1</zorva>\r\n' >"$big/zorva.xml"
mkdir -p "$content/dl/small-2.2/help"
printf 'new in 2.2\n' >"$content/dl/small-2.2/help/whatsnew22.htm"
printf '<?xml version="1.0" encoding="gb2312"?>\r\n<zorva>2.2</zorva>\r\n' \
  >"$content/dl/small-2.2/zorva.xml"
"$tool" make-job "$big" /dl/big-2.1 "$work/job-2.1.xml" --version 2.1 2>/dev/null
"$tool" make-job "$content/dl/small-2.2" /dl/small-2.2 "$work/job-2.2.xml" --version 2.2 2>/dev/null
for job in "$work/job-2.1.xml" "$work/job-2.2.xml"; do
  "$tool" sign-job "$job" "$server_dir/sample-job-key.txt" 2>/dev/null || e2e_fail "sign-job failed"
done
folder=$work/folder
new_workdir "$folder"
cp "$work/job-2.1.xml" "$folder/dl/download.xml"

# The first updater stops itself just before it puts the 150th file in place.
(cd "$folder" && exec env QT_QPA_PLATFORM=offscreen ZORVA_SERVER_CANDIDATES="$real_base" \
  ZORVA_UPDATER_TEST_STOP_AT='^正在安装 .*（150/301）' "$zupdate") >"$work/first.out" 2>&1 &
first=$!
e2e_pids+=("$first")
stopped=
for _ in $(seq 1200); do
  case $(ps -o stat= -p "$first" 2>/dev/null) in T*) stopped=1; break ;; esac
  kill -0 "$first" 2>/dev/null || e2e_fail "the first updater ended before its stop"
  sleep 0.1
done
[ -n "$stopped" ] || e2e_fail "the first updater did not stop at its 150th file"
ls "$folder"/dl/update-*/journal >/dev/null 2>&1 || e2e_fail "the first updater has no journal"
placed=$(find "$folder/lessons" -type f | wc -l)
[ "$placed" = 149 ] || e2e_fail "the first updater had put $placed files in place, not 149"
grep -q '正在安装 .*（150/301）' "$work/first.out" || e2e_fail "the first updater did not log its step"
before=$(snapshot "$folder")

# A second updater with a newer job: refused, nothing touched, its job kept.
cp "$work/job-2.2.xml" "$folder/dl/download.xml"
code=0
updater_in "$folder" timeout 60 "$zupdate" || code=$?
[ "$code" = 1 ] || e2e_fail "the second updater ended with code $code, not 1"
grep -q '另一个更新正在进行：另一个 zupdate.exe 正在更新这个文件夹。这次没有修改任何文件，请等它结束后再试。' \
  "$work/folder.out" || e2e_fail "the second updater did not say that another update is running"
cmp -s "$work/job-2.2.xml" "$folder/dl/download.xml" || e2e_fail "the second updater took its job"
# The launcher's copy of a package and a recovery give way too.
mkdir -p "$work/package"
printf '<?xml version="1.0" encoding="gb2312"?>\r\n<zorva>9.0</zorva>\r\n' >"$work/package/zorva.xml"
printf 'client 9.0\n' >"$work/package/zorva"
code=0
updater_in "$folder" "$zupdate" --install-from "$work/package" || code=$?
[ "$code" = 1 ] || e2e_fail "--install-from ended with code $code while an update ran, not 1"
code=0
updater_in "$folder" "$zupdate" --recover || code=$?
[ "$code" = 1 ] || e2e_fail "--recover ended with code $code while an update ran, not 1"
[ "$(grep -c '另一个更新正在进行' "$work/folder.out")" -ge 3 ] ||
  e2e_fail "--install-from and --recover did not say that another update is running"
[ "$(snapshot "$folder")" = "$before" ] || e2e_fail "the folder changed while the first updater was stopped"
[ ! -e "$folder/help/whatsnew22.htm" ] || e2e_fail "2.2 was installed beside the first updater"

# The first goes on and leaves 2.1 whole.
kill -CONT "$first"
code=0
wait "$first" || code=$?
[ "$code" = 0 ] || e2e_fail "the first updater ended with code $code, not 0"
for f in $(cd "$big" && find . -type f); do
  cmp -s "$big/$f" "$folder/$f" || e2e_fail "$f is not 2.1's after the first updater"
done
[ ! -e "$folder/help/whatsnew22.htm" ] || e2e_fail "2.2's file is there"
[ -z "$(ls -d "$folder"/dl/update-* 2>/dev/null)" ] || e2e_fail "a staging folder stayed"
echo "ok: a second updater, --install-from and --recover refuse while one runs; 2.1 is whole"

# The second's job, left in place, applies now.
updater_in "$folder" "$zupdate" || e2e_fail "the second job did not apply after the first ended"
cmp -s "$content/dl/small-2.2/zorva.xml" "$folder/zorva.xml" || e2e_fail "zorva.xml is not 2.2's"
cmp -s "$content/dl/small-2.2/help/whatsnew22.htm" "$folder/help/whatsnew22.htm" ||
  e2e_fail "2.2's file is not there"
echo "ok: then the newer job applies"
}

# raw_bytes FILE: the lines of FILE holding a control character (other than
# tab) or a direction-changing one.
raw_bytes() {
  LC_ALL=C grep -naP '[\x00-\x08\x0b-\x1f\x7f]|\xe2\x80[\x8e\x8f\xa8-\xae]|\xe2\x81[\xa6-\xa9]|\xd8\x9c|\xc2[\x80-\x9f]' "$1" || true
}

scenario_messages() {
# A job with a file whose name holds a right-to-left override (the server
# has its version file, not that file).
odd=$work/odd
mkdir -p "$odd" "$content/dl/odd"
printf 'x' >"$odd/$(printf '\xe2\x80\xaegnp.exe')"
printf '<?xml version="1.0" encoding="gb2312"?>\r\n<zorva>2.1</zorva>\r\n' >"$odd/zorva.xml"
cp "$odd/zorva.xml" "$content/dl/odd/zorva.xml"
"$tool" make-job "$odd" /dl/odd "$work/odd.xml" --version 2.1 2>/dev/null
"$tool" sign-job "$work/odd.xml" "$server_dir/sample-job-key.txt" 2>/dev/null
names=$work/names
new_workdir "$names"
cp "$work/odd.xml" "$names/dl/download.xml"
code=0
updater_in "$names" "$zupdate" || code=$?
[ "$code" = 1 ] || e2e_fail "a job whose files the server lacks ended with code $code, not 1"
grep -q '正在下载 \\u202egnp.exe' "$work/names.out" || e2e_fail "the step does not show the escape"
grep -q '正在下载 \\u202egnp.exe' "$names/zorva.log" || e2e_fail "the log does not show the escape"
for f in "$work/names.out" "$names/zorva.log"; do
  [ -z "$(raw_bytes "$f")" ] || e2e_fail "$f holds raw control or direction bytes: $(raw_bytes "$f")"
done

# The same in the window, with its message box.
cp "$work/odd.xml" "$names/dl/download.xml"
(cd "$names" && ZORVA_SERVER_CANDIDATES="$real_base" exec "$zupdate") >"$work/names-window.out" 2>&1 &
updater_pid=$!
e2e_pids+=("$updater_pid")
window=$(e2e_find_window 'Zorva 更新' 60) || e2e_fail "the updater window did not appear"
e2e_has_icon "$window" || e2e_fail "the updater window carries no icon"
updater_box e2e_update_messages.png
wait "$updater_pid" || true
[ -z "$(raw_bytes "$names/zorva.log")" ] || e2e_fail "the log holds raw bytes: $(raw_bytes "$names/zorva.log")"
echo "ok: file names with control and direction characters are shown escaped"

# dl/ a symbolic link: said so, not "找不到更新任务".
linked=$work/linked
new_workdir "$linked"
rmdir "$linked/dl"
mkdir -p "$work/elsewhere"
cp "$content/dl/download.xml" "$work/elsewhere/download.xml"
ln -s "$work/elsewhere" "$linked/dl"
code=0
updater_in "$linked" "$zupdate" || code=$?
[ "$code" = 1 ] || e2e_fail "a linked dl/ ended with code $code, not 1"
grep -q '工作目录中的 dl 是一个符号链接' "$work/linked.out" || e2e_fail "the link is not named"
grep -q '找不到更新任务' "$work/linked.out" && e2e_fail "a linked dl/ is said to hold no job"
[ -e "$work/elsewhere/download.xml" ] || e2e_fail "the job behind the link was taken"
echo "ok: a dl/ that is a symbolic link is named as one"

# A 200 MB job file: refused unread, and gone with the staging folder.
large=$work/large
new_workdir "$large"
truncate -s 200M "$large/dl/download.xml"
code=0
SECONDS=0
updater_in "$large" "$zupdate" || code=$?
[ "$code" = 1 ] || e2e_fail "a 200 MB job ended with code $code, not 1"
[ $SECONDS -lt 20 ] || e2e_fail "refusing a 200 MB job took $SECONDS s"
grep -q '更新任务文件太大：209715200 字节，超过了更新任务的上限 4 MiB' "$work/large.out" ||
  e2e_fail "the refusal does not say the job is too large"
[ -z "$(ls -A "$large/dl")" ] || e2e_fail "the large job stayed: $(ls -A "$large/dl")"
echo "ok: a 200 MB job file is refused and does not stay"
}

case $scenario in
  accept | tampered | cancel | restart | two | messages) "scenario_$scenario" ;;
  *) e2e_fail "no scenario $scenario" ;;
esac
echo "PASS: update end to end ($scenario); screenshots in $artifacts/e2e_update_*.png"
