#!/usr/bin/env bash
# A quit signal while the real game shows a box: the box goes as OK would
# take it away and the window closes the ordinary way, saving, at once; the
# recording holds the dismiss and the close as if the player had given
# them, and replays.
# - SIGTERM, SIGHUP and SIGINT during the box at start-up (a name list that
#   a folder stands in for);
# - SIGTERM with a save that cannot be written: one retry, each box
#   dismissed the same way, then the end;
# - SIGTERM during the box of a second copy on the same save;
# - SIGTERM during SDL's own box, shown when no Japanese font is found: the
#   box goes with the game.
#   signal_box_test.sh GAME_EXECUTABLE REPLAY_EXECUTABLE
set -euo pipefail
game="$1"
replay="$2"
. "$(dirname "$0")/game_window.sh"
in_own_x_server "$0" "$@"

work="$(mktemp -d)"
pids=()
trap 'for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
export SDL_AUDIODRIVER=dummy

# A game folder whose name list is a folder: a box at every start.
boxed_game() {
  mkdir -p "$1"
  copy_game "$game" "$1"
  rm -f "$1/dat/name.dat"
  mkdir "$1/dat/name.dat"
}

# Waits up to 20 s for a box of the game's to be shown (a loaded machine
# starts slowly); fails if the game ends first.
wait_for_box() {  # wait_for_box PID WHAT
  local box=""
  for _ in $(seq 1 200); do
    box="$(xdotool search --name '^Driftelle: error$' 2>/dev/null | head -1 || true)"
    [ -n "$box" ] && xwininfo -id "$box" 2>/dev/null | grep -q 'Map State: IsViewable' && return 0
    kill -0 "$1" 2>/dev/null || fail "$2: the game ended before its box showed"
    sleep 0.1
  done
  fail "$2: no box appeared"
}

# Waits up to 2 s for the process to end after a signal; sets `status`.
wait_end_soon() {  # wait_end_soon PID WHAT
  for _ in $(seq 1 20); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$1" 2>/dev/null && fail "$2: the game did not end within 2 s of the signal"
  status=0
  wait "$1" || status=$?
}

runs_in() { tr -d '\r' <"$1" | sed -n 19p; }

# The recording's input lines, the instants left out: "dismiss close ...".
inputs_of() { sed -n 's/^at [0-9]* //p' "$1" | tr '\n' ' ' | sed 's/ $//'; }

# --- Each quit signal during the box at start-up ---------------------------
for sig in TERM HUP INT; do
  dir="$work/$sig"
  boxed_game "$dir"
  # A job started in the background of a script ignores SIGINT unless
  # told otherwise.
  env --default-signal=INT "$dir/driftelle" 2>"$dir.err" &
  pid=$!
  pids+=("$pid")
  wait_for_box "$pid" "SIG$sig"
  kill -"$sig" "$pid"
  wait_end_soon "$pid" "SIG$sig"
  [ "$status" = 0 ] || fail "SIG$sig: status $status, not 0: $(cat "$dir.err")"
  [ "$(runs_in "$dir/dat/my.dat")" = 0 ] || fail "SIG$sig: the save was not written whole"
  [ -f "$dir/記録.txt" ] || fail "SIG$sig: the close wrote no record file"
  [ "$(inputs_of "$dir/dat/last.rec")" = "dismiss close" ] ||
    fail "SIG$sig: last.rec holds \"$(inputs_of "$dir/dat/last.rec")\", not the dismiss and the close"
  tail -1 "$dir/dat/last.rec" | grep -qx 'end [0-9]*' || fail "SIG$sig: last.rec has no end"
done

# The recording plays again: the box opens and is dismissed, then the close.
root="$work/replay-root"
boxed_game "$root"
"$replay" --root "$root" "$work/TERM/dat/last.rec" >"$work/replay.trace" 2>"$work/replay.err" ||
  fail "the recording did not replay: $(cat "$work/replay.err")"
[ "$(jq -r .ev "$work/replay.trace" | grep -c -x -e message -e exit)" = 2 ] ||
  fail "the replay shows no box and end: $(jq -c -r .ev "$work/replay.trace" | tr '\n' ' ')"

# --- A save that cannot be written: one retry, then the end ----------------
dir="$work/unwritable"
boxed_game "$dir"
chmod 444 "$dir/dat/my.dat"
cp "$dir/dat/my.dat" "$work/my.dat.before"
"$dir/driftelle" 2>"$dir.err" &
pid=$!
pids+=("$pid")
wait_for_box "$pid" "unwritable save"
kill -TERM "$pid"
wait_end_soon "$pid" "unwritable save"
[ "$status" = 0 ] || fail "unwritable save: status $status, not 0: $(cat "$dir.err")"
cmp -s "$dir/dat/my.dat" "$work/my.dat.before" || fail "unwritable save: my.dat changed"
# The start-up box, the close, its failed-save box, the one retry and the
# box that says the game closes now.
[ "$(inputs_of "$dir/dat/last.rec")" = "dismiss close dismiss close dismiss" ] ||
  fail "unwritable save: last.rec holds \"$(inputs_of "$dir/dat/last.rec")\""

# --- The box of a second copy on the same save -----------------------------
dir="$work/two"
mkdir -p "$dir"
copy_game "$game" "$dir"
"$dir/driftelle" 2>"$dir.first.err" &
first=$!
pids+=("$first")
wait_for_game_window "$first" "$dir.first.err" >/dev/null
"$dir/driftelle" 2>"$dir.second.err" &
second=$!
pids+=("$second")
wait_for_box "$second" "second copy"
kill -TERM "$second"
wait_end_soon "$second" "second copy"
[ "$status" = 1 ] || fail "second copy: status $status, not 1: $(cat "$dir.second.err")"
kill -0 "$first" 2>/dev/null || fail "second copy: the first copy ended"
# With no box the first ends as soon.
kill -TERM "$first"
wait_end_soon "$first" "first copy"
[ "$status" = 0 ] || fail "first copy: status $status, not 0: $(cat "$dir.first.err")"
[ "$(inputs_of "$dir/dat/last.rec")" = "close" ] ||
  fail "first copy: last.rec holds \"$(inputs_of "$dir/dat/last.rec")\""
# --- SDL's box, without a Japanese font -----------------------------------
dir="$work/nofont"
mkdir -p "$dir"
copy_game "$game" "$dir"
cat >"$dir/fonts.conf" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig><cachedir>$dir/fontcache</cachedir></fontconfig>
CONF
FONTCONFIG_FILE="$dir/fonts.conf" "$dir/driftelle" 2>"$dir.err" &
pid=$!
pids+=("$pid")
# SDL's box is a window titled Driftelle that xdotool's name search does
# not see.
sdl_box() { xwininfo -name Driftelle 2>/dev/null | awk '/Window id:/ {print $4}' || true; }
box=""
for _ in $(seq 1 200); do
  box="$(sdl_box)"
  [ -n "$box" ] && xwininfo -id "$box" 2>/dev/null | grep -q 'Map State: IsViewable' && break
  box=""
  kill -0 "$pid" 2>/dev/null || fail "no font: the game ended before its box showed: $(cat "$dir.err")"
  sleep 0.1
done
[ -n "$box" ] || fail "no font: no box appeared"
# Its lines are broken to fit a small screen.
width="$(xwininfo -id "$box" | awk '/Width:/ {print $2}')"
[ "$width" -le 1024 ] || fail "no font: the box is $width pixels wide"
kill -TERM "$pid"
wait_end_soon "$pid" "no font"
[ "$status" != 0 ] || fail "no font: status 0 after the fatal error"
for _ in $(seq 1 20); do
  [ -z "$(sdl_box)" ] && break
  sleep 0.1
done
[ -z "$(sdl_box)" ] || fail "no font: the box stayed after the game ended"
echo "signal box test passed"
