#!/usr/bin/env bash
# The game's own message box in a real X window under Xvfb: a name list that
# a folder stands in for gives a box at start-up, and a save file made
# read-only (which even root's saves respect) one at each close. While
# a box is open the timers go on (the title keeps flickering), the game
# window repaints and takes no press; Enter dismisses the box, and so does
# Escape, which the box takes before the game window's pause.
#   message_box_test.sh GAME_EXECUTABLE SEND_CLOSE
set -euo pipefail
game="$1"
send_close="$2"
. "$(dirname "$0")/game_window.sh"
in_own_x_server "$0" "$@"

work="$(mktemp -d)"
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
copy_game "$game" "$work"
chmod 444 "$work/dat/my.dat"
rm -f "$work/dat/name.dat"
mkdir "$work/dat/name.dat"

# Prints the id of the error box once it is mapped; fails after 10 s.
wait_for_box() {
  local box=""
  for _ in $(seq 1 100); do
    box="$(xdotool search --name '^Driftelle: error$' 2>/dev/null | head -1 || true)"
    [ -n "$box" ] && xwininfo -id "$box" | grep -q 'Map State: IsViewable' && break
    box=""
    sleep 0.1
  done
  [ -n "$box" ] || fail "no box appeared ($1): $(cat "$work/stderr")"
  echo "$box"
}

# Waits up to 5 s for the box to go.
wait_box_gone() {  # wait_box_gone WHAT [KEY]
  for _ in $(seq 1 50); do
    xdotool search --name '^Driftelle: error$' >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  fail "the box did not go on ${2:-Enter} ($1)"
}

# Through the server's own keyboard, not sent to the window: the box goes
# on the key-down, and a key-up sent to it would find no window, leaving
# the key held down (and repeating) for the server.
press_enter() {  # press_enter BOX [KEY]
  xdotool windowfocus --sync "$1" 2>/dev/null || true
  xdotool key "${2:-Return}"
}

SDL_AUDIODRIVER=dummy "$work/driftelle" 2>"$work/stderr" &
pid=$!

box="$(wait_for_box "start-up")"
press_enter "$box"
wait_box_gone "start-up"
win="$(wait_for_game_window)"
sleep 0.3

# The close cannot save: the window stays open behind a box.
"$send_close" "$win"
box="$(wait_for_box "first failed save")"
# A press on START under the box must not start a run.
xdotool mousemove --window "$win" 230 230 click 1 2>/dev/null || true
# The title pictures go on changing while the box is open.
shots=""
for n in $(seq 1 10); do
  import -window "$win" "$work/shot$n.png"
  shots+="$(convert "$work/shot$n.png" rgb:- | md5sum | cut -c1-32) "
  sleep 0.2
done
distinct="$(tr ' ' '\n' <<<"$shots" | sort -u | grep -c . || true)"
[ "$distinct" -ge 2 ] || fail "the game window stood still under the box"
press_enter "$box" Escape
wait_box_gone "first failed save" Escape
kill -0 "$pid" 2>/dev/null || fail "the game ended after the first failed save"
import -window "$win" "$work/after.png"
colour="$(convert "$work/after.png" -format "%[hex:u.p{186,218}]" info: | tr 'A-F' 'a-f' | cut -c1-6)"
[ "$colour" = 1b122e ] || fail "the press under the box reached the game (START shows $colour)"

# The second close gives up on the save and ends once its box is gone.
"$send_close" "$win"
box="$(wait_for_box "second failed save")"
press_enter "$box"
wait_game_end "$pid" "after the second box"
pid=""
[ "$status" = 0 ] || fail "the game exited with status $status: $(cat "$work/stderr")"
echo "message box test passed"
