#!/usr/bin/env bash
# Starts the real game in an X window under Xvfb, starts a run and steers
# with keys sent through the X server: the punctuation keys whose ASCII
# codes equal the arrows' virtual key codes (' % & ( are 37..40) must not
# move the heroine; the keypad's 4 and 6 with NumLock off must, and with
# NumLock on must not. Escape pauses and resumes a run as P does, and
# neither the game nor the recording hears of it.
#   keys_window_test.sh GAME_EXECUTABLE SEND_CLOSE
set -euo pipefail
game="$1"
send_close="$2"
. "$(dirname "$0")/game_window.sh"
in_own_x_server "$0" "$@"

work="$(mktemp -d)"
pid=""
win=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid"; rm -rf "$work"' EXIT
copy_game "$game" "$work"

# The heroine's column in the playfield: the mean x of her sprite's pink
# (0xFF70C8, which nothing else on the playfield uses). She flashes while
# immune after a pickup, so a few looks are taken; prints nothing if she
# never shows.
heroine_x() {
  local n
  for n in 1 2 3 4 5; do
    import -window "$win" "$work/shot.png"
    convert "$work/shot.png" -crop 300x300+2+4 +repage txt:- |
      awk -F'[,: ]+' '/#FF70C8/ {n++; s += $1} END {if (n) printf "%d\n", s / n}' >"$work/x"
    if [ -s "$work/x" ]; then cat "$work/x"; return; fi
    sleep 0.03
  done
}

# Holds a key for about three ticks (ticks come 100 ms apart).
hold() {
  xdotool keydown --window "$win" "$1"
  sleep 0.3
  xdotool keyup --window "$win" "$1"
  sleep 0.15
}

# The walls or a block may kill her at any time, and a run started after a
# death inherits the walls where they were, so a step whose before or after
# she is not seen in is played again in a freshly started game.
# check STEP_NAME ACTION EXPECTATION: runs ACTION between two looks at her,
# then EXPECTATION with $before and $after set.
check() {
  local name="$1" action="$2" expect="$3" try
  for try in 1 2 3 4 5 6; do
    SDL_AUDIODRIVER=dummy "$work/driftelle" 2>"$work/game.err" &
    pid=$!
    win="$(wait_for_game_window "$pid" "$work/game.err")"
    sleep 0.3
    xdotool windowfocus --sync "$win" 2>/dev/null || true
    xdotool key --window "$win" Return
    sleep 0.4
    before="$(heroine_x)"
    if [ -n "$before" ]; then
      $action
      after="$(heroine_x)"
    fi
    close_game_window "$send_close" "$win" "$pid"
    pid=""
    [ -n "$before" ] && [ -n "$after" ] || continue
    eval "$expect" || fail "$name: x $before, then $after"
    return 0
  done
  fail "$name: the heroine died in every try"
}

punctuation() { for key in apostrophe percent ampersand parenleft; do hold "$key"; done; }
# She moves in steps of 15 pixels; a pickup drawn over her may shift the
# mean of her pink by a pixel or two.
still='[ $((after - before)) -gt -8 ] && [ $((after - before)) -lt 8 ]'
check "punctuation keys moved her" punctuation "$still"
# Xvfb starts with NumLock off.
check "keypad 4 with NumLock off did not move her left" "hold KP_Left" \
  '[ "$after" -le $((before - 15)) ]'
check "keypad 6 with NumLock off did not move her right" "hold KP_Right" \
  '[ "$after" -ge $((before + 15)) ]'
# With NumLock on the same key (keycode 83) is the keypad digit 4, which
# steers nothing.
numlock_on() {
  xdotool key --window "$win" Num_Lock
  sleep 0.1
  hold 83
  xdotool key --window "$win" Num_Lock
}
check "keypad 4 with NumLock on moved her" numlock_on "$still"

# The walls move at every tick, her death or not; paused, nothing does. The
# pause sign at scale 1: its dark panel and the first of its bars.
pixel() {  # pixel FILE X Y -> rrggbb
  convert "$1" -format "%[hex:u.p{$2,$3}]" info: | tr 'A-F' 'a-f' | cut -c1-6
}
pause_sign() { echo "$(pixel "$1" 186 123) $(pixel "$1" 228 129)"; }
same() { [ "$(compare -metric AE "$1" "$2" null: 2>&1 || true)" = 0 ]; }
SDL_AUDIODRIVER=dummy "$work/driftelle" 2>"$work/game.err" &
pid=$!
win="$(wait_for_game_window "$pid" "$work/game.err")"
sleep 0.3
xdotool windowfocus --sync "$win" 2>/dev/null || true
xdotool key --window "$win" Return
sleep 0.5
xdotool key --window "$win" Escape
sleep 0.3
import -window "$win" "$work/escaped1.png"
sleep 1
import -window "$win" "$work/escaped2.png"
same "$work/escaped1.png" "$work/escaped2.png" || fail "Escape did not pause the run"
[ "$(pause_sign "$work/escaped2.png")" = "202020 f0f0f0" ] ||
  fail "no pause sign after Escape ($(pause_sign "$work/escaped2.png"))"
xdotool key --window "$win" Escape
sleep 0.5
import -window "$win" "$work/resumed.png"
same "$work/escaped2.png" "$work/resumed.png" && fail "Escape again did not resume the run"
close_game_window "$send_close" "$win" "$pid"
pid=""
# The game's own recording of that start holds its keys (Enter) but not
# Escape (27).
grep -q ' key_down 13$' "$work/dat/last.rec" || fail "the recording holds no Enter"
if grep -E ' key_(down|up) 27$' "$work/dat/last.rec" >&2; then
  fail "Escape reached the game and its recording"
fi

echo "keys window test passed"
