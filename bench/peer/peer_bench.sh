#!/usr/bin/env bash
# The client against a browser: the same looping 12 frames-a-second movie,
# 836 x 554 pixels, played by the whole client (frame, announcement, lesson
# window, signed in against zorva-server) and by Debian's chromium with the
# Ruffle build the client ships (one tab, its page served from a loopback
# HTTP server), one after the other on the same Xvfb display. For each it
# prints the process tree's PSS (the sum of Pss over the tree) and its
# processor time (utime + stime over the tree, % of one core), 6 s after
# the first frame, over 15 s; for the client also the PSS once the
# announcement is hidden, and the memory it wrote itself (Private_Dirty,
# which other programs' use of the same libraries does not move as it moves
# PSS) before and after; the ratios client / browser; and
# the one-minute
# load beside every run. Then the medians of the runs with their ranges.
# Both run under openbox, whose close box hides the announcement. A figure,
# not a test.
#
# usage: peer_bench.sh ZORVA ZORVA_SERVER CONTENT_DIR HELP_PAGE MOVIE_WRITER PROC_TREE RUFFLE_DIR [RUNS]
set -euo pipefail

if [ $# -lt 7 ]; then
  echo "usage: $0 ZORVA ZORVA_SERVER CONTENT_DIR HELP_PAGE MOVIE_WRITER PROC_TREE RUFFLE_DIR [RUNS]" >&2
  exit 2
fi
browser=${ZORVA_PEER_BROWSER:-chromium}
if ! command -v "$browser" >/dev/null; then
  echo "peer_bench: the browser \"$browser\" is not installed: scripts/deps --bench installs it" \
    "(apt-get install chromium)" >&2
  exit 1
fi
if [ ! -f "$7/ruffle.js" ]; then
  echo "peer_bench: no Ruffle build in $7: scripts/deps installs it" >&2
  exit 1
fi
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../tests/e2e/e2e_common.sh"
e2e_run_on_own_display "$@"
zorva=$(realpath "$1")
server=$(realpath "$2")
help_page=$(realpath "$4")
writer=$(realpath "$5")
proc_tree=$(realpath "$6")
ruffle=$(realpath "$7")
runs=${8:-5}
warmup=6
seconds=15
user=benchuser
password=bench-Pass1
export ZORVA_LOG_DEBUG=1

artifacts=$(mktemp -d)
trap 'rm -rf "$artifacts"' EXIT
"$writer" "$artifacts/movie.swf"

# The sample content with every lesson made of the one looping movie, so
# that whichever lesson the catalogue shows first plays it.
content=$artifacts/content
cp -r "$3" "$content"
for pages in "$content"/lesson/*/*/pages.xml; do
  dir=$(dirname "$pages")
  rm -f "$dir"/*.swf "$dir"/*.html
  cp "$artifacts/movie.swf" "$dir/peer.swf"
  {
    sed -n '1,2p' "$pages"
    echo '<file order="1" name="peer.swf" delay_time="6"/>'
    echo '</pages>'
  } >"$dir/pages.new"
  mv "$dir/pages.new" "$pages"
done

# The browser's page: one Ruffle player of the same size, the movie
# playing at once (sound allowed without a click, as in the client).
www=$artifacts/www
mkdir -p "$www"
ln -s "$ruffle" "$www/ruffle"
cp "$artifacts/movie.swf" "$www/movie.swf"
cat >"$www/index.html" <<'EOF'
<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>peer</title>
<style>html, body { margin: 0; background: #fff; } ruffle-player { width: 836px; height: 554px; display: block; }</style>
<script src="ruffle/ruffle.js"></script></head>
<body><script>
const player = window.RufflePlayer.newest().createPlayer();
document.body.appendChild(player);
player.load({ url: "movie.swf", autoplay: "on", unmuteOverlay: "hidden", splashScreen: false })
  .then(() => { document.title = "peer-playing"; });
</script></body></html>
EOF

load1() { cut -d' ' -f1 /proc/loadavg; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
range() { sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { print lo "-" hi }'; }

# One run of the client: prints "CPU PROCESSES PSS_OPEN PSS_HIDDEN LOAD".
client_run() {
  e2e_begin bench_peer_failure.png
  e2e_start_window_manager
  e2e_serve_and_start_client "$user" "$password" "$content" '{base}'
  e2e_sign_in "$user" "$password"
  lesson=$(e2e_find_window 主窗口 120) || e2e_fail "the lesson window did not appear"
  read -r first_x first_y <<<"$e2e_lesson_tree_first_row"
  read -r play_x play_y <<<"$e2e_lesson_play"
  xdotool mousemove --sync --window "$lesson" "$first_x" "$first_y" click 1 key Down Down \
    mousemove --sync --window "$lesson" "$play_x" "$play_y" click 1
  played=$(now_ms)
  until grep -q "shows its first frame" "$work/client.log"; do
    kill -0 "$client_pid" 2>/dev/null || e2e_fail "the client ended"
    [ $(($(now_ms) - played)) -lt 60000 ] || e2e_fail "no first frame"
    sleep 0.05
  done
  # The pointer out of the way, as a learner watching would leave it.
  xdotool mousemove 1270 1010
  read -r cpu procs threads < <("$proc_tree" cpu "$client_pid" "$warmup" "$seconds")
  echo "$threads" >"$artifacts/client.threads"
  load=$(load1)
  [ -z "${ZORVA_PEER_SHOTS:-}" ] || import -window root "$ZORVA_PEER_SHOTS/client.png"
  read -r open open_private < <("$proc_tree" pss "$client_pid")
  # The announcement hidden by its close box.
  announcement=$(e2e_find_window Dialog 10) || e2e_fail "no announcement window"
  wmctrl -ic "$announcement"
  e2e_window_gone Dialog || e2e_fail "the announcement stayed"
  sleep 5
  read -r hidden hidden_private < <("$proc_tree" pss "$client_pid")
  echo "$cpu $procs $open $hidden $load $open_private $hidden_private"
}

# One run of the browser: prints "CPU PROCESSES PSS LOAD".
browser_run() {
  e2e_begin bench_peer_failure.png
  e2e_start_window_manager
  e2e_start_listening_http() {
    : >"$work/http.out"
    python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$www" >"$work/http.out" 2>"$work/http.log" &
    e2e_pids+=("$!")
    port=
    for _ in $(seq 100); do
      port=$(sed -n 's/.* port \([0-9]*\) .*/\1/p' "$work/http.out" | head -n 1)
      [ -n "$port" ] && return 0
      sleep 0.1
    done
    e2e_fail "the loopback HTTP server did not start"
  }
  e2e_start_listening_http
  "$browser" --no-sandbox --user-data-dir="$work/profile" --no-first-run \
    --no-default-browser-check --disable-background-networking --disable-component-update \
    --disable-sync --disable-gpu --autoplay-policy=no-user-gesture-required \
    --window-position=0,0 --window-size=1000,800 "http://127.0.0.1:$port/index.html" \
    >"$work/browser.log" 2>&1 &
  browser_pid=$!
  e2e_pids+=("$browser_pid")
  e2e_find_window "peer-playing - Chromium" 120 >/dev/null || {
    tail -n 20 "$work/browser.log" >&2
    e2e_fail "the browser never played the movie"
  }
  xdotool mousemove 1270 1010
  read -r cpu procs threads < <("$proc_tree" cpu "$browser_pid" "$warmup" "$seconds")
  echo "$threads" >"$artifacts/browser.threads"
  load=$(load1)
  [ -z "${ZORVA_PEER_SHOTS:-}" ] || import -window root "$ZORVA_PEER_SHOTS/browser.png"
  read -r pss _ < <("$proc_tree" pss "$browser_pid")
  echo "$cpu $procs $pss $load"
}

declare -a c_cpu c_open c_hidden c_returned b_cpu b_pss r_cpu r_pss loads
for run in $(seq "$runs"); do
  # On a busy machine a run now and then misses a window; it is tried again.
  for side in client browser; do
    for attempt in 1 2 3; do
      ("${side}_run") >"$artifacts/$side" 2>"$artifacts/$side.err" && break
      why=$(grep -m1 FAIL "$artifacts/$side.err" || tail -n 1 "$artifacts/$side.err")
      echo "run $run: the $side's run failed (attempt $attempt): ${why:-no message}" >&2
      [ "$attempt" -lt 3 ] || { cat "$artifacts/$side.err" >&2; exit 1; }
    done
  done
  read -r ccpu cprocs copen chidden cload cpriv_open cpriv_hidden <"$artifacts/client"
  read -r bcpu bprocs bpss bload <"$artifacts/browser"
  rcpu=$(awk -v a="$ccpu" -v b="$bcpu" 'BEGIN { printf "%.2f", a / b }')
  rpss=$(awk -v a="$copen" -v b="$bpss" 'BEGIN { printf "%.2f", a / b }')
  echo "run $run: client CPU ${ccpu}% (${cprocs} processes, load $cload)," \
    "PSS ${copen} MiB, announcement hidden ${chidden} MiB" \
    "(written ${cpriv_open} and ${cpriv_hidden} MiB);" \
    "browser CPU ${bcpu}% (${bprocs} processes, load $bload), PSS ${bpss} MiB;" \
    "client/browser CPU $rcpu, PSS $rpss"
  echo "  client's busiest threads, % of one core: $(cat "$artifacts/client.threads")"
  echo "  browser's busiest threads: $(cat "$artifacts/browser.threads")"
  c_cpu+=("$ccpu"); c_open+=("$copen"); c_hidden+=("$chidden")
  c_returned+=("$((cpriv_open - cpriv_hidden))")
  b_cpu+=("$bcpu"); b_pss+=("$bpss"); r_cpu+=("$rcpu"); r_pss+=("$rpss")
  loads+=("$cload" "$bload")
done
summary() {
  local name=$1 unit=$2
  shift 2
  echo "$name: $(printf '%s\n' "$@" | median)$unit median of $runs ($(printf '%s\n' "$@" | range))"
}
summary "client CPU, % of one core" "" "${c_cpu[@]}"
summary "browser CPU, % of one core" "" "${b_cpu[@]}"
summary "CPU client/browser" "" "${r_cpu[@]}"
summary "client PSS, announcement open" " MiB" "${c_open[@]}"
summary "client PSS, announcement hidden" " MiB" "${c_hidden[@]}"
summary "client written memory returned by hiding the announcement" " MiB" "${c_returned[@]}"
summary "browser PSS" " MiB" "${b_pss[@]}"
summary "PSS client/browser (announcement open)" "" "${r_pss[@]}"
echo "one-minute load during the runs: $(printf '%s\n' "${loads[@]}" | range)"
