# Steps of the end-to-end runs of an installed copy (a prefix made by
# `cmake --install`, or the Debian package unpacked with `dpkg -x`); sourced
# after e2e_common.sh, never run by itself.
#
# A script calls installed_begin with the installed launcher and the build
# folder, then the steps a user takes: each starts the launcher with the
# fresh home of the test, signs in against zorva-server and does one thing
# through the installed copy, as the user's folder holds it.

# installed_begin LAUNCHER BUILD_DIR SERVER_DIR TOOL: sets `launcher`,
# `package` (the installed program's folder beside it), a fresh home and
# user folder (`user_dir`), and `content`: a copy of the sample content
# served by zorva-server (`base`) to the user e2euser, holding a signed
# program job for version 2.1 (the installed client with bytes of its own
# at its end, and its version file), which is offered once
# installed_offer_update raises the server's version.
installed_begin() {
  launcher=$1
  local build=$2 server_dir=$3 tool=$4
  package=$(dirname "$(dirname "$launcher")")/lib/zorva
  user=e2euser
  password=e2e-Pass1
  export XDG_DATA_HOME=$work/data
  export HOME=$work/home
  mkdir -p "$HOME"
  user_dir=$XDG_DATA_HOME/zorva
  unset ZORVA_CLIENT_PID ZORVA_CLIENT_PROGRAM
  e2e_show_logs() {
    [ -s "$work/titles" ] && { echo "--- lesson window titles seen"; cat "$work/titles"; }
    e2e_tail_logs 30 "$work"/*.log "$work"/*.out "$user_dir/zorva.log" "$user_dir/shuzi.log"
    echo "--- user folder"
    ls -la "$user_dir" "$user_dir/dl" 2>/dev/null || true
  }
  # xdg-open (xdg-utils) is what opens the help page; this one notes what
  # it was asked to open.
  mkdir -p "$work/bin"
  printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s"\n' "$work/opened.out" >"$work/bin/xdg-open"
  chmod +x "$work/bin/xdg-open"
  export PATH="$work/bin:$PATH"
  # One client of the display that stays, so that the X server does not
  # reset (and refuse connections for a moment) each time a client ends.
  xprop -root -spy >/dev/null 2>&1 &
  e2e_pids+=("$!")

  # What the build puts beside the client for the movie player is installed
  # whole: the player's own page as much as Ruffle.
  diff -r --exclude=.copied "$build/src/app/player" "$package/player" >"$work/player-diff.out" ||
    e2e_fail "the installed player folder differs from the build's: $(cat "$work/player-diff.out")"
  e2e_player_page_whole "$package/player"

  content=$work/content
  mkdir -p "$content"
  cp -r "$server_dir/sample-content/." "$content/"
  mkdir -p "$content/dl/zorva-2.1"
  { cat "$package/zorva"; printf '\nbuild 2.1\n'; } >"$content/dl/zorva-2.1/zorva"
  chmod 0755 "$content/dl/zorva-2.1/zorva"
  installed_version_file 2.1 >"$content/dl/zorva-2.1/zorva.xml"
  "$tool" make-job "$content/dl/zorva-2.1" /dl/zorva-2.1 "$content/dl/download.xml" \
    --restart --version 2.1 2>/dev/null || e2e_fail "make-job failed"
  "$tool" sign-job "$content/dl/download.xml" "$server_dir/sample-job-key.txt" 2>/dev/null ||
    e2e_fail "sign-job failed"
  # Until then the server publishes the installed version: no update question.
  cp "$package/zorva.xml" "$content/zorva.xml"
  e2e_start_server "$user" "$password" "$content"
  export ZORVA_SERVER_CANDIDATES="$base"
}

# installed_version_file VERSION: the program's version file.
installed_version_file() {
  printf '<?xml version="1.0" encoding="gb2312"?>\r\n<zorva>%s</zorva>\r\n' "$1"
}

# installed_start: the installed launcher, as the desktop entry starts it,
# signed in as the test's user; sets `client_pid`.
installed_start() {
  "$launcher" >"$work/client.out" 2>&1 &
  client_pid=$!
  e2e_pids+=("$client_pid")
  e2e_sign_in --replace-name "$user" "$password"
}

# installed_stop [PID]: ends the client (`client_pid` unless given) and
# waits until it is gone.
installed_stop() {
  local pid=${1:-$client_pid}
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  wait "$pid" 2>/dev/null || true
  client_pid=
}

# installed_play_lesson: the first lesson of the catalogue played through
# to its end from the user's copy: its three pages one after the other, each
# drawn by the movie player (page 1 and page 2 look different), and then the
# next lesson.
installed_play_lesson() {
  installed_start
  [ "$(readlink -f "/proc/$client_pid/exe")" = "$user_dir/zorva" ] ||
    e2e_fail "the client runs from $(readlink -f "/proc/$client_pid/exe"), not from $user_dir"
  e2e_find_main_frame
  # The frame carries the program's icon.
  e2e_has_icon "$frame" || e2e_fail "the main frame has no icon"
  e2e_wait_lesson_window
  # The help page, from the menu "帮助": the user's copy of it.
  e2e_focus "$frame"
  e2e_click "$frame" 80 10
  xdotool key Down Return
  for _ in $(seq 100); do
    grep -qF "$user_dir/help/help.htm" "$work/opened.out" 2>/dev/null && break
    sleep 0.1
  done
  grep -qF "$user_dir/help/help.htm" "$work/opened.out" 2>/dev/null ||
    e2e_fail "the help page was not opened (xdg-open got: $(cat "$work/opened.out" 2>/dev/null))"
  e2e_focus "$lesson"
  e2e_click "$lesson" $e2e_lesson_tree_first_row
  xdotool key Down Down
  e2e_wait_still
  e2e_click "$lesson" $e2e_lesson_play
  e2e_wait_title '^正在播放1$' 60 "the first page never showed"
  e2e_wait_still 2
  import -window root "$artifacts/$shot_prefix-page1.png"
  e2e_wait_title '^正在播放2$' 60 "the lesson stayed on its first page"
  e2e_wait_still 2
  import -window root "$artifacts/$shot_prefix-page2.png"
  e2e_wait_title '^正在播放3$' 60 "the lesson stayed on its second page"
  e2e_wait_title '^开始播放\.\.\.\.\.\.$' 60 "the lesson did not end (the next did not follow)"
  local differing
  differing=$(compare -metric AE "$artifacts/$shot_prefix-page1.png" \
    "$artifacts/$shot_prefix-page2.png" null: 2>&1 || true)
  [ "${differing%% *}" != 0 ] || e2e_fail "pages 1 and 2 look the same"
  grep -q 'GET /lesson/pinyin_shengmu/0010/page02.swf 200' "$work/server.log" ||
    e2e_fail "the second page's movie was not fetched"
  installed_stop
}

# installed_program_item: "播放" on the missing program item 数字连连看
# installs it through the user's copy of the updater; "播放" again starts it.
installed_program_item() {
  installed_start
  e2e_wait_lesson_window
  # 语文, 拼音, 认识声母, 认识韵母, 识字, 基本笔画, 数学, 加减法,
  # 十以内的加法, 十以内的减法, 益智游戏, 数字连连看.
  e2e_click "$lesson" $e2e_lesson_tree_first_row
  for _ in $(seq 11); do xdotool key Down; done
  e2e_wait_still
  [ ! -e "$user_dir/shuzi.exe" ] || e2e_fail "shuzi.exe is there before the first 播放"
  e2e_click "$lesson" $e2e_lesson_play
  local installed=
  for _ in $(seq 600); do
    kill -0 "$client_pid" 2>/dev/null || e2e_fail "the client ended"
    if [ -x "$user_dir/shuzi.exe" ] && cmp -s "$content/shuzi.xml" "$user_dir/shuzi.xml"; then
      installed=1
      break
    fi
    sleep 0.1
  done
  [ -n "$installed" ] || e2e_fail "the first 播放 did not install shuzi.exe through the updater"
  cmp -s "$content/dl/shuzi.exe" "$user_dir/shuzi.exe" || e2e_fail "shuzi.exe is not the server's"
  # The updater's window may stay a moment with its result.
  e2e_window_gone 'Zorva 更新' 15 || true
  e2e_focus "$lesson"
  e2e_click "$lesson" $e2e_lesson_play
  for _ in $(seq 300); do
    grep -q "$user" "$user_dir/shuzi.log" 2>/dev/null && break
    sleep 0.1
  done
  grep -q "$user" "$user_dir/shuzi.log" 2>/dev/null || e2e_fail "the second 播放 did not start shuzi.exe"
  installed_stop
}

# installed_program_update: the server offers 2.1; the user accepts, the
# client hands over to the user's copy of the updater, which replaces the
# client itself and starts it again: the new build, showing 2.1.
installed_offer_update() { cp "$content/dl/zorva-2.1/zorva.xml" "$content/zorva.xml"; }
installed_program_update() {
  installed_offer_update
  installed_start
  e2e_accept_program_update
  e2e_sign_in --replace-name "$user" "$password"
  e2e_find_main_frame 2.1
  local restarted
  restarted=$(xdotool getwindowpid "$frame")
  e2e_pids+=("$restarted")
  import -window root "$artifacts/$shot_prefix-2.1.png"
  cmp -s "$content/dl/zorva-2.1/zorva" "$user_dir/zorva" || e2e_fail "the client was not updated"
  [ "$(readlink -f "/proc/$restarted/exe")" = "$user_dir/zorva" ] ||
    e2e_fail "the restarted client is not the user's copy"
  # (The updater started it, so it is no child to wait for.)
  installed_stop "$restarted"
}
