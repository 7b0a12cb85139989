#!/usr/bin/env bash
# A real game recorded and replayed: the game under Xvfb, played with keys
# sent at irregular moments through the X server's keyboard, writes its
# recording (--record) and its own trace (--trace). driftelle-replay runs
# the recording in a fresh root and must print the same trace, every line
# the same JSON object; --play shows it again to that trace and leaves the
# save as it was; dat/best.rec replays to the high score the game saved.
# Then a start-up with an error box, dismissed after a few seconds.
#   record_test.sh GAME_EXECUTABLE REPLAY_EXECUTABLE SEND_CLOSE
set -euo pipefail
game="$1"
replay="$2"
send_close="$3"
. "$(dirname "$0")/game_window.sh"
in_own_x_server "$0" "$@"

work="$(mktemp -d)"
pid=""
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
export SDL_AUDIODRIVER=dummy

# A root as the game is shipped: its pictures, waves and default save.
fresh_root() {
  rm -rf "$1"
  mkdir -p "$1"
  copy_game "$game" "$1"
}

# The same trace: line for line the same JSON object, whatever the order
# of the fields.
same_trace() {  # same_trace WANT GOT WHAT
  jq -c -S . "$1" >"$1.norm" || fail "$3: $1 is not JSON lines"
  jq -c -S . "$2" >"$2.norm" || fail "$3: $2 is not JSON lines"
  if ! cmp -s "$1.norm" "$2.norm"; then
    diff "$1.norm" "$2.norm" | head -6 >&2
    fail "$3: the traces differ ($(wc -l <"$1") and $(wc -l <"$2") lines)"
  fi
}

# Waits up to `seconds` for a line of the trace that matches the jq test.
wait_for_trace() {  # wait_for_trace TRACE JQ_TEST SECONDS WHAT
  for _ in $(seq 1 $(($3 * 10))); do
    [ -n "$(jq -c "select($2)" "$1" 2>/dev/null | head -1)" ] && return 0
    sleep 0.1
  done
  fail "no $4 in the live trace after $3 s"
}

press() { xdotool key "$1"; }
hold() {  # hold KEY SECONDS
  xdotool keydown "$1"
  sleep "$2"
  xdotool keyup "$1"
}

# Prints the id of the window whose title matches, once there; fails after 10 s.
wait_for_title() {  # wait_for_title REGEX STDERR_FILE
  local found=""
  for _ in $(seq 1 100); do
    found="$(xdotool search --name "$1" 2>/dev/null | head -1 || true)"
    [ -n "$found" ] && break
    sleep 0.1
  done
  [ -n "$found" ] || fail "no window titled $1: $(cat "$2")"
  echo "$found"
}

# Every file of a root with its checksum.
sums() { (cd "$1" && find . -type f -exec md5sum {} + | LC_ALL=C sort); }

# --- A game of two runs -------------------------------------------------
live="$work/live"
fresh_root "$live"
cd "$work"
"$live/driftelle" --record run.rec --trace live.trace 2>live.err &
pid=$!
win="$(wait_for_game_window)"
xdotool windowfocus --sync "$win" 2>/dev/null || true
sleep 0.73
press Return  # the first run
sleep 0.41
hold Left 0.29
sleep 0.17
hold Down 0.93
hold Right 0.61
sleep 0.23
hold Up 0.38
# Steering into the left wall ends a run that lasts longer.
xdotool keydown Left
wait_for_trace live.trace '.ev == "tick" and .state == 0' 30 "crash"
xdotool keyup Left
sleep 0.57
press Return  # back to the title
sleep 0.89
press Return  # the second run
sleep 0.31
hold Right 0.47
sleep 0.13
hold Down 0.71
sleep 0.52
close_game_window "$send_close" "$win" "$pid"
pid=""

[ "$(jq -c 'select(.ev == "mode" and .title == false)' live.trace | wc -l)" = 2 ] ||
  fail "the live game did not start two runs: $(cat live.err)"
[ "$(jq -c 'select(.ev == "tick")' live.trace | wc -l)" -ge 40 ] ||
  fail "the live game ran fewer than 40 ticks"
[ "$(jq -s '[.[] | select(.ev == "tick") | .x] | unique | length' live.trace)" -ge 3 ] ||
  fail "the heroine was never steered"
tail -1 run.rec | grep -qx 'end [0-9]*' || fail "the recording does not end with end: $(tail -1 run.rec)"
cmp -s run.rec "$live/dat/last.rec" || fail "dat/last.rec is not the game's recording"

root2="$work/elsewhere"
fresh_root "$root2"
"$replay" --root "$root2" run.rec >replay.trace || fail "driftelle-replay refused the recording"
same_trace live.trace replay.trace "the recording replayed in another root"

# --- Watched again: the same, and the save as it was -------------------
sums "$live" >before.sums
"$live/driftelle" --play run.rec --trace play.trace 2>play.err &
pid=$!
played="$(wait_for_title '^Driftelle: playing run.rec$' play.err)"
# The player's keys do not steer a recording.
xdotool windowfocus --sync "$played" 2>/dev/null || true
hold Left 0.4
press Return
wait_for_trace play.trace '.ev == "exit"' 60 "end of the recording being watched"
# At its end the window stays, until it is closed.
sleep 0.3
xdotool search --name '^Driftelle: run.rec \(ended\)$' >/dev/null ||
  fail "the window did not stay open at the recording's end"
close_game_window "$send_close" "$played" "$pid"
pid=""
same_trace replay.trace play.trace "the recording watched with --play"
sums "$live" >after.sums
diff before.sums after.sums >&2 || fail "--play changed the game's folder"

# --- The best run kept ----------------------------------------------------
[ -f "$live/dat/best.rec" ] || fail "no dat/best.rec after a first run that scored"
saved_hiscore="$(tr -d '\r' <"$live/dat/my.dat" | sed -n 18p)"
fresh_root "$root2"
"$replay" --root "$root2" "$live/dat/best.rec" >best.trace || fail "driftelle-replay refused dat/best.rec"
[ "$(jq -s '[.[] | select(.ev == "tick")] | last | .hiscore' best.trace)" = "$saved_hiscore" ] ||
  fail "dat/best.rec does not replay to the saved high score $saved_hiscore"

# --- An error box at start-up, dismissed after a few seconds -------------
# The box names the save file by its path, so the replay's fresh root takes
# the live root's place.
boxed="$work/boxed"
fresh_root "$boxed"
printf '0\r\n0\r\nplayer\r\n12ab\r\n' >"$boxed/dat/my.dat"
"$boxed/driftelle" --record box.rec --trace box.trace 2>box.err &
pid=$!
box="$(wait_for_title '^Driftelle: error$' box.err)"
sleep 2.6
xdotool windowfocus --sync "$box" 2>/dev/null || true
# Twice at once: the second Enter comes before the first is handled and
# finds no box, a dismiss that the recording must leave out.
xdotool key --delay 0 Return Return
win="$(wait_for_game_window)"
sleep 1.3
close_game_window "$send_close" "$win" "$pid"
pid=""
grep -q ' dismiss$' box.rec || fail "the recording has no dismiss"
[ "$(jq -s '[.[] | select(.ev == "title")] | length' box.trace)" -ge 60 ] ||
  fail "the title did not go on under the box"
fresh_root "$boxed"
"$replay" --root "$boxed" box.rec >box.replay || fail "driftelle-replay refused the recording with a box"
same_trace box.trace box.replay "the start-up with an error box"
# Watched, the box comes and goes with the recording's own dismiss.
"$boxed/driftelle" --play box.rec --trace box.play 2>box.err &
pid=$!
played="$(wait_for_title '^Driftelle: playing box.rec$' box.err)"
wait_for_trace box.play '.ev == "exit"' 30 "end of the recording with a box being watched"
close_game_window "$send_close" "$played" "$pid"
pid=""
same_trace box.replay box.play "the start-up with an error box watched with --play"
echo "record test passed"
