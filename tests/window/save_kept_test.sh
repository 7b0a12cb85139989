#!/usr/bin/env bash
# The real game under an X server of the test's own, which the test may
# kill: the run in play is saved when the terminal hangs up (SIGHUP) and
# when the display goes away; a second copy on the same save refuses to
# start; a game folder the player cannot write keeps the save in the
# player's data folder.
#   save_kept_test.sh GAME_EXECUTABLE SEND_CLOSE
set -euo pipefail
game="$1"
send_close="$2"

work="$(mktemp -d)"
chmod 755 "$work"
xvfb_pid=""
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
. "$(dirname "$0")/game_window.sh"

# A fresh X server open to every local user (the player of the read-only
# case is another user); DISPLAY names it.
start_x() {
  local fd_file="$work/display.$RANDOM"
  Xvfb -displayfd 3 -ac -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$fd_file" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 1 100); do
    [ -s "$fd_file" ] && break
    sleep 0.1
  done
  [ -s "$fd_file" ] || fail "Xvfb did not start"
  export DISPLAY=":$(head -1 "$fd_file")"
}

stop_x() {
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=""
}

# A game folder of its own with a save of high score 1234 and 50 runs.
make_game() {
  local dir="$1"
  mkdir -p "$dir"
  copy_game "$game" "$dir"
  printf '0\r\n0\r\nplayer\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n1234\r\n50\r\n' \
    >"$dir/dat/my.dat"
}

runs_in() { tr -d '\r' <"$1" | sed -n 19p; }

# Starts a run with Enter in the window and lets it play a moment.
start_run() {
  local win="$1"
  sleep 0.5
  xdotool windowfocus --sync "$win" 2>/dev/null || true
  xdotool key --window "$win" Return
  sleep 1
}

export SDL_AUDIODRIVER=dummy

# --- SIGHUP: closing the terminal closes the window the ordinary way ------
start_x
make_game "$work/hup"
"$work/hup/driftelle" 2>"$work/hup.err" &
pid=$!
pids+=("$pid")
start_run "$(wait_for_game_window)"
kill -HUP "$pid"
wait_game_end "$pid"
[ "$status" = 0 ] || fail "SIGHUP: the game did not close the ordinary way: $(cat "$work/hup.err")"
[ "$(runs_in "$work/hup/dat/my.dat")" = 51 ] || fail "SIGHUP: the run was not saved"
[ -f "$work/hup/記録.txt" ] || fail "SIGHUP: no record file"
stop_x

# --- The X server killed during a run -------------------------------------
start_x
make_game "$work/x"
"$work/x/driftelle" 2>"$work/x.err" &
pid=$!
pids+=("$pid")
start_run "$(wait_for_game_window)"
kill -KILL "$xvfb_pid"
wait "$xvfb_pid" 2>/dev/null || true
xvfb_pid=""
wait_game_end "$pid"
[ "$status" = 1 ] || fail "lost display: status $status, not 1"
grep -q "lost the connection to the display" "$work/x.err" || fail "lost display: said $(cat "$work/x.err")"
[ "$(runs_in "$work/x/dat/my.dat")" = 51 ] || fail "lost display: the run was not saved"

# --- Two copies on one save -----------------------------------------------
start_x
make_game "$work/two"
"$work/two/driftelle" 2>/dev/null &
first=$!
pids+=("$first")
win="$(wait_for_game_window)"
start_run "$win"
"$work/two/driftelle" 2>"$work/two.err" &
second=$!
pids+=("$second")
# The box that says so; where SDL can show no box (no core X fonts) its
# text goes to standard error instead and the copy ends at once.
box="$(find_error_box "$second")"
if [ -n "$box" ]; then
  sleep 0.3
  # Through the server's keyboard: the box takes Enter whichever of the
  # second copy's windows has the focus.
  xdotool windowfocus --sync "$box" 2>/dev/null || true
  xdotool key Return
else
  grep -q "already running" "$work/two.err" || fail "two copies: the second said $(cat "$work/two.err")"
fi
wait_game_end "$second"
[ "$status" = 1 ] || fail "two copies: the second ended with status $status, not 1"
kill -0 "$first" || fail "two copies: the first copy ended"
close_game_window "$send_close" "$win" "$first"
[ "$(runs_in "$work/two/dat/my.dat")" = 51 ] || fail "two copies: the first copy's close did not save"
stop_x

# --- A game folder the player cannot write ---------------------------------
start_x
make_game "$work/ro"
home="$work/home"
mkdir -p "$home"
if [ "$(id -u)" = 0 ]; then
  chown nobody "$home"
  as_player=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
else
  chmod -R a-w "$work/ro"
  as_player=()
fi
cp "$work/ro/dat/my.dat" "$work/ro.my.dat"
env -u XDG_DATA_HOME HOME="$home" "${as_player[@]}" "$work/ro/driftelle" 2>"$work/ro.err" &
pid=$!
pids+=("$pid")
win="$(wait_for_game_window)"
start_run "$win"
close_game_window "$send_close" "$win" "$pid"
saved="$home/.local/share/driftelle"
[ "$(runs_in "$saved/dat/my.dat")" = 51 ] || fail "read-only folder: the run was not saved in $saved"
cmp -s "$saved/dat/name.dat" "$work/ro/dat/name.dat" || fail "read-only folder: name.dat not copied"
[ -f "$saved/記録.txt" ] || fail "read-only folder: no record file in $saved"
cmp -s "$work/ro/dat/my.dat" "$work/ro.my.dat" || fail "read-only folder: the game's own my.dat changed"
grep -q "your save and scores will be kept in $saved/, a folder of your own" "$work/ro.err" ||
  fail "read-only folder: no notice at the first start, said $(cat "$work/ro.err")"
chmod -R u+w "$work/ro" 2>/dev/null || true
stop_x

echo "save kept test passed"
