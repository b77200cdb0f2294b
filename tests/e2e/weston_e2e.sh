#!/usr/bin/env bash
# End to end on a Wayland compositor: weston, on its X11 backend inside the
# test's own Xvfb (the headless backend has no keyboard, and Qt 6.4's Wayland
# plugin crashes there in QWaylandInputDevice::textInput() on the first paint
# of a line edit), the client a native Wayland client. A Wayland client
# cannot place or stack its windows: only a window that is a transient child
# of another is kept above it. What stands above what is read from weston's
# own scene graph (`weston-debug scene-graph`, views listed top first) and
# seen on the screen. Run twice: with the decorations Qt draws itself, and
# without them, as under a compositor that decorates windows on its own:
#  1. after the sign-in the lesson window and the announcement stand above
#     the frame;
#  2. a click on the frame leaves both above it, the lesson window's tree on
#     the screen.
# Screenshots of each run are kept.
#
# usage: weston_e2e.sh ZORVA ZORVA_SERVER CONTENT_DIR HELP_PAGE ARTIFACT_DIR
set -euo pipefail

source "$(dirname "$0")/e2e_common.sh"
e2e_take_client_args "$@"
user=waylanduser
password=wl-Pass1
e2e_begin e2e_weston_failure.png

e2e_show_logs() {
  echo "--- scene graph"
  cat "$work/scene" 2>/dev/null || true
  echo "--- weston log"
  tail -n 20 "$work/weston.log" || true
  echo "--- client output"
  cat "$work/client.log" || true
}

export XDG_RUNTIME_DIR=$work/xdg
mkdir -m 700 "$XDG_RUNTIME_DIR"
export WAYLAND_DISPLAY=zorva-e2e
eval "$(xdotool getdisplaygeometry --shell | sed 's/^/SCREEN_/')"
# scene: weston's scene graph now, in $work/scene.
scene() {
  timeout 10 weston-debug scene-graph >"$work/scene" 2>&1 || true
}
# toplevels: the titles of the client's windows, the topmost first.
toplevels() {
  sed -n "s/.*role xdg_toplevel.*top-level window '\(.*\)' of zorva.*/\1/p" "$work/scene"
}
# rect TITLE: "X1 Y1 X2 Y2" of the window (decorations included) on screen.
rect() {
  awk -v t="top-level window '$1' of zorva" '
    index($0, t) { found = 1; next }
    found && /position:/ { gsub(/[(),>-]/, " "); print $2, $3, $4, $5; exit }' "$work/scene"
}
# wait_toplevel TITLE: waits until weston shows a window with that title.
wait_toplevel() {
  for _ in $(seq 600); do
    scene
    toplevels | grep -qxF "$1" && return 0
    kill -0 "$client_pid" 2>/dev/null || e2e_fail "the client ended"
    sleep 0.2
  done
  e2e_fail "no window \"$1\" came"
}
# above LOW HIGH: whether HIGH stands above LOW.
above() {
  local order high low
  order=$(toplevels)
  high=$(grep -nxF "$2" <<<"$order" | cut -d: -f1)
  low=$(grep -nxF "$1" <<<"$order" | cut -d: -f1)
  [ -n "$high" ] && [ -n "$low" ] && [ "$high" -lt "$low" ]
}
# pointer: where weston has its pointer, "X Y" (the cursor's place, which
# is off by the cursor image's hot spot, a few pixels).
pointer() {
  scene
  awk '/wl_pointer-cursor/ { found = 1; next }
    found && /position:/ { gsub(/[(),>-]/, " "); print $2, $3; exit }' "$work/scene"
}
# click X Y: a click at (X, Y) of the screen, once weston's pointer is
# there: weston follows the X pointer from its motion events, which it may
# not take at once, and a click goes where weston last saw the pointer.
click() {
  local px py
  for _ in $(seq 20); do
    xdotool mousemove --sync "$(($1 + 1))" "$2"
    sleep 0.1
    xdotool mousemove --sync "$1" "$2"
    sleep 0.2
    read -r px py < <(pointer) || true
    if [ -n "$px" ] && [ $((px - $1)) -ge -40 ] && [ $((px - $1)) -le 40 ] &&
      [ $((py - $2)) -ge -40 ] && [ $((py - $2)) -le 40 ]; then
      xdotool click 1
      return 0
    fi
    sleep 0.5
  done
  e2e_fail "weston's pointer did not come to $1 $2 (it is at $px $py)"
}
# start_weston: weston on the test's display, once it takes clients and
# follows the X pointer. Its X11 backend follows the pointer only once the
# pointer has entered its window, and a window mapped under the pointer sees
# no entering: the window leaves a strip of the screen free below it, and the
# pointer comes in from there. A weston that still does not follow is
# replaced, up to three times.
start_weston() {
  local attempt px py
  for attempt in 1 2 3; do
    weston --backend=x11-backend.so --width="$SCREEN_WIDTH" --height="$((SCREEN_HEIGHT - 8))" \
      --socket="$WAYLAND_DISPLAY" --idle-time=0 --debug >"$work/weston.log" 2>&1 &
    weston_pid=$!
    e2e_pids+=("$weston_pid")
    for _ in $(seq 100); do
      [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] && break
      sleep 0.1
    done
    [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] || e2e_fail "weston did not start"
    for _ in $(seq 10); do
      xdotool mousemove --sync 300 "$((SCREEN_HEIGHT - 2))"
      sleep 0.1
      xdotool mousemove --sync 301 301
      sleep 0.1
      xdotool mousemove --sync 300 300
      sleep 0.2
      read -r px py < <(pointer) || true
      if [ -n "$px" ] && [ $((px - 300)) -ge -40 ] && [ $((px - 300)) -le 40 ] &&
        [ $((py - 300)) -ge -40 ] && [ $((py - 300)) -le 40 ]; then
        return 0
      fi
    done
    echo "weston $attempt does not follow the pointer (it is at $px $py): another one" >&2
    kill "$weston_pid" 2>/dev/null || true
    wait "$weston_pid" 2>/dev/null || true
    rm -f "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY.lock"
  done
  e2e_fail "no weston followed the pointer"
}
# overlap "X1 Y1 X2 Y2" "X1 Y1 X2 Y2": the area the two rectangles share.
overlap() {
  local a b w h
  read -ra a <<<"$1"
  read -ra b <<<"$2"
  w=$(((a[2] < b[2] ? a[2] : b[2]) - (a[0] > b[0] ? a[0] : b[0])))
  h=$(((a[3] < b[3] ? a[3] : b[3]) - (a[1] > b[1] ? a[1] : b[1])))
  [ "$w" -gt 0 ] && [ "$h" -gt 0 ] && echo $((w * h)) || echo 0
}
# pixels FILE "X1 Y1 X2 Y2" COLOUR: pixels of COLOUR inside the rectangle.
pixels() {
  local r
  read -ra r <<<"$2"
  convert "$1" -crop "$((r[2] - r[0]))x$((r[3] - r[1]))+${r[0]}+${r[1]}" +repage \
    -fill black +opaque "$3" -fill white -opaque "$3" -format '%[fx:int(mean*w*h+0.5)]' info:
}

start_weston
frame_title='Zorva学习娱乐空间 版本2.0'
login_title='欢迎您进入Zorva学习娱乐空间'
e2e_start_server "$user" "$password" "$content"
export ZORVA_SERVER_CANDIDATES="$base;$base;$base"
export QT_QPA_PLATFORM=wayland

for run in decorated undecorated; do
  if [ "$run" = undecorated ]; then
    export QT_WAYLAND_DISABLE_WINDOWDECORATION=1
  else
    unset QT_WAYLAND_DISABLE_WINDOWDECORATION
  fi
  client_dir=$work/client-$run
  e2e_prepare_client_dir "$client_dir" "$content/zorva.xml" "$help_page"
  e2e_start_client "$client_dir" "$work/client.log"

  # The login dialog: weston places it where it likes; the inside begins
  # where its opaque part does (or at the window, undecorated).
  wait_toplevel "$login_title"
  # Placed and drawn: the same place in two looks half a second apart.
  placed=
  for _ in $(seq 60); do
    scene
    first=$(rect "$login_title")
    sleep 0.5
    scene
    [ -n "$first" ] && [ "$first" = "$(rect "$login_title")" ] && placed=1 && break
  done
  [ -n "$placed" ] || e2e_fail "$run: the login dialog found no place"
  read -r lx ly _ _ <<<"$first"
  inside=$(awk -v t="top-level window '$login_title' of zorva" '
    index($0, t) { found = 1; next }
    found && /opaque: \(/ { gsub(/[(),>-]/, " "); print $2, $3; exit }
    found && /outputs:/ { exit }' "$work/scene")
  [ -n "$inside" ] && read -r lx ly <<<"$inside"
  read -r ux uy <<<"$e2e_login_user_name"
  click $((lx + ux)) $((ly + uy))
  sleep 0.3
  xdotool key ctrl+a
  xdotool type --delay 40 "$user"
  xdotool key Tab
  xdotool type --delay 40 "$password"
  xdotool key Return

  wait_toplevel "$frame_title"
  wait_toplevel 主窗口
  wait_toplevel Dialog
  sleep 2
  scene
  above "$frame_title" 主窗口 || e2e_fail "$run: the lesson window opened under the frame"
  above "$frame_title" Dialog || e2e_fail "$run: the announcement opened under the frame"
  import -window root "$artifacts/e2e_weston_${run}.png"

  # A click on the frame, away from both windows: the frame goes to the top
  # of what is not its own; its owned windows stay above it.
  lesson_rect=$(rect 主窗口)
  dialog_rect=$(rect Dialog)
  at=
  for point in "40 $((SCREEN_HEIGHT - 40))" "$((SCREEN_WIDTH - 40)) $((SCREEN_HEIGHT - 40))" \
    "40 200" "$((SCREEN_WIDTH - 40)) 200" "$((SCREEN_WIDTH / 2)) $((SCREEN_HEIGHT - 20))"; do
    read -r px py <<<"$point"
    if [ "$(overlap "$px $py $((px + 1)) $((py + 1))" "$lesson_rect")" = 0 ] &&
      [ "$(overlap "$px $py $((px + 1)) $((py + 1))" "$dialog_rect")" = 0 ]; then
      at="$px $py"
      break
    fi
  done
  [ -n "$at" ] || e2e_fail "$run: no free place on the frame to click"
  click $at
  sleep 1
  scene
  above "$frame_title" 主窗口 || e2e_fail "$run: a click on the frame buried the lesson window"
  above "$frame_title" Dialog || e2e_fail "$run: a click on the frame buried the announcement"
  shot="$artifacts/e2e_weston_${run}_frame_clicked.png"
  import -window root "$shot"
  # On the screen: the tree's colour where the lesson window's tree stands
  # (about 232 x 508 pixels of it), less what the announcement may cover.
  tree=$(pixels "$shot" "$lesson_rect" 'rgb(239,201,239)')
  covered=0
  above 主窗口 Dialog && covered=$(overlap "$lesson_rect" "$dialog_rect")
  want=$(((232 * 508 - covered) * 6 / 10))
  [ "$tree" -ge "$want" ] ||
    e2e_fail "$run: the lesson window's tree is not on the screen ($tree of $want pixels)"
  echo "ok $run: lesson window ($lesson_rect) and announcement ($dialog_rect) above the frame," \
    "$tree tree pixels on the screen"

  kill "$client_pid" 2>/dev/null || true
  wait "$client_pid" 2>/dev/null || true
  for _ in $(seq 50); do
    scene
    toplevels | grep -q . || break
    sleep 0.2
  done
done

echo "PASS: weston end to end"
echo "screenshots: $artifacts/e2e_weston_*.png"
