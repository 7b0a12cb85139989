#!/usr/bin/env bash
# driftelle.exe in a real window, under Wine and an X server of the test's
# own, on a fresh copy of the game's folder:
#
#   - the title shows: the window is the 481 x 305 client area (Wine leaves
#     the frame to a window manager, and there is none), and its middle band
#     is the Linux driftelle-replay's snapshot of the same title, pixel for
#     pixel;
#   - Enter starts a run, Left and Down steer it (the game's own --trace
#     says so), the close button's request ends the game with status 0, the
#     save counts the run and the recording (--record) holds the keys and
#     the close;
#   - a second copy on the same save is refused with its error box, which
#     the test dismisses, and status 1, while the first plays on;
#   - the session's end (wineboot --end-session: WM_QUERYENDSESSION, then
#     WM_ENDSESSION, then the process is ended) during a run saves it.
#
# The recording and the live game's trace stay in OUT_DIR (run.rec,
# run.trace) for scripts/test-windows to replay on Linux and Windows.
#
#   tests/windows/window_test.sh GAME_DIR DEFAULTS LINUX_REPLAY SEND_CLOSE OUT_DIR
#
# GAME_DIR holds driftelle.exe and its fonts/, DEFAULTS the generator's cg/
# and dat/. Runs in the Wine prefix of WINEPREFIX, whose server it ends
# first (a desktop started without a display would draw nowhere) and last
# (before its X server goes).
set -euo pipefail
[ $# -eq 5 ] || { grep -m1 '^#   tests/windows/window_test.sh' "$0" | sed 's/^# *//' >&2; exit 2; }
game_dir="$(cd "$1" && pwd)"
defaults="$(cd "$2" && pwd)"
linux_replay="$(cd "$(dirname "$3")" && pwd)/$(basename "$3")"
send_close="$(cd "$(dirname "$4")" && pwd)/$(basename "$4")"
out="$(mkdir -p "$5" && cd "$5" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../window/game_window.sh"
in_own_x_server "$0" "$@"

work="$(mktemp -d "${TMPDIR:-/tmp}/driftelle-wine-window.XXXXXX")"
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wineserver -k >/dev/null 2>&1 || true
  timeout 20 wineserver -w >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
wineserver -k >/dev/null 2>&1 || true
timeout 20 wineserver -w >/dev/null 2>&1 || true
export SDL_AUDIODRIVER=dummy

# The game as a player unpacks it, with a save of high score 1234 and 5 runs.
game="$work/Driftelle"
mkdir -p "$game"
cp "$game_dir/driftelle.exe" "$game/"
cp -R "$game_dir/fonts" "$defaults/cg" "$defaults/dat" "$game/"
save='0\r\n0\r\nplayer\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n1234\r\n5\r\n'
# shellcheck disable=SC2059
printf "$save" >"$game/dat/my.dat"
runs() { tr -d '\r' <"$game/dat/my.dat" | sed -n 19p; }

# Starts the game under Wine with ARGS, from a folder other than its own
# (every path comes from the executable's); sets `pid`.
start_game() {  # start_game ERRORS ARGS...
  local errors="$1"
  shift
  (cd "$work" && exec timeout 120 wine "$game/driftelle.exe" --scale 1 "$@" 2>"$errors") &
  pid=$!
  pids+=("$pid")
}

# Waits up to 30 s for the process to end (Wine takes its time to pull a
# process down); sets `status`.
wait_end() {  # wait_end PID WHAT
  for _ in $(seq 1 300); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$1" 2>/dev/null && fail "the game did not end $2"
  status=0
  wait "$1" || status=$?
}

# Waits up to SECONDS for a line of the live trace that matches the
# extended regular expression.
wait_for_trace() {  # wait_for_trace TRACE REGEX SECONDS WHAT
  for _ in $(seq 1 $(($3 * 10))); do
    grep -Eq "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "no $4 in the live trace after $3 s"
}

# The heroine's FIELD (x or y) in the trace's ticks, one a line.
tick_field() { sed -n "s/.*\"ev\":\"tick\".*\"$2\":\([0-9-]*\),.*/\1/p" "$1"; }

# Holds KEY until a tick shows the heroine's FIELD moved by SIGN (1 or -1)
# from where the last tick had it.
steer() {  # steer TRACE KEY FIELD SIGN
  local from seen moved=""
  from="$(tick_field "$1" "$3" | tail -1)"
  seen="$(tick_field "$1" "$3" | wc -l)"
  xdotool keydown "$2"
  for _ in $(seq 1 100); do
    moved="$(tick_field "$1" "$3" | tail -n +$((seen + 1)) |
      awk -v from="$from" -v sign="$4" '($1 - from) * sign > 0')"
    [ -n "$moved" ] && break
    sleep 0.1
  done
  xdotool keyup "$2"
  [ -n "$moved" ] || fail "$2 did not steer the heroine ($3 stayed $from)"
}

press_in() { xdotool windowfocus --sync "$1" 2>/dev/null || true; xdotool key "$2"; }

# --- The title the Linux replay tool draws from the same save -------------
# Both title pictures flicker (each step draws one of four or clears it);
# between them, from x 145 to 307, the panel, its labels, the story and the
# scores are drawn once and stay: the band of the client area that shows
# the title alone.
band=163x305+145+0
mkdir -p "$work/linux/root" "$work/linux/shots"
cp -R "$defaults/cg" "$defaults/dat" "$work/linux/root/"
cp "$game/dat/my.dat" "$work/linux/root/dat/my.dat"
printf 'at 300 snapshot title.png\nend 300\n' >"$work/title.txt"
(cd "$work/linux/shots" && timeout 60 "$linux_replay" --root "$work/linux/root/" "$work/title.txt" \
  >/dev/null) || fail "the Linux replay tool made no snapshot of the title"
convert "$work/linux/shots/title.png" -crop "$band" +repage "$work/want.png"

# --- A run, steered and closed ----------------------------------------------
start_game "$work/run.err" --record run.rec --trace run.trace
win="$(wait_for_game_window "$pid" "$work/run.err")"
geometry="$(xwininfo -id "$win")"
size="$(awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w "x" h}' <<<"$geometry")"
[ "$size" = 481x305 ] || fail "the window is $size, not the 481x305 client area"
same=""
for _ in $(seq 1 50); do
  import -window "$win" "$work/shown.png" 2>/dev/null &&
    convert "$work/shown.png" -crop "$band" +repage "$work/got.png" &&
    [ "$(compare -metric AE "$work/want.png" "$work/got.png" null: 2>&1)" = 0 ] && same=1 && break
  sleep 0.1
done
[ -n "$same" ] || fail "the title's middle band differs from the Linux snapshot in" \
  "$(compare -metric AE "$work/want.png" "$work/got.png" null: 2>&1) pixels"

press_in "$win" Return
wait_for_trace "$work/run.trace" '"ev":"mode","title":false' 10 "run start after Enter"
wait_for_trace "$work/run.trace" '"ev":"tick"' 10 "tick of the run"
steer "$work/run.trace" Left x -1
steer "$work/run.trace" Down y 1
"$send_close" "$win"
wait_end "$pid" "after the close request"
[ "$status" = 0 ] || fail "the close ended the game with status $status: $(cat "$work/run.err")"
cp "$work/run.rec" "$work/run.trace" "$out/"
[ "$(runs)" = 6 ] || fail "the close did not save the run: line 19 of dat/my.dat is $(runs), not 6"
for line in 'at [0-9]+ key_down 13' 'at [0-9]+ key_down 37' 'at [0-9]+ key_up 37' \
  'at [0-9]+ key_down 40' 'at [0-9]+ close' 'end [0-9]+'; do
  grep -Eqx "$line" "$work/run.rec" || fail "the recording has no line like '$line'"
done

# --- A second copy on the same save, then the session's end ---------------
start_game "$work/first.err" --trace first.trace
first=$pid
win="$(wait_for_game_window "$first" "$work/first.err")"
press_in "$win" Return
wait_for_trace "$work/first.trace" '"ev":"tick"' 10 "tick of the first copy's run"

start_game "$work/second.err"
second=$pid
box="$(find_error_box "$second")"
[ -n "$box" ] || fail "the second copy showed no error box: $(cat "$work/second.err")"
# The box is the second copy's own: its process is the one timeout started.
box_pid="$(xprop -id "$box" _NET_WM_PID | awk '{print $3}')"
[ "$(ps -o ppid= -p "$box_pid" | tr -d ' ')" = "$second" ] || fail "the error box is not the second copy's"
press_in "$box" Return
wait_end "$second" "after its box was dismissed"
[ "$status" = 1 ] || fail "the second copy ended with status $status, not 1"
kill -0 "$first" 2>/dev/null || fail "the first copy ended with the second"
[ "$(runs)" = 6 ] || fail "the second copy changed the save"

timeout 30 wineboot --end-session || fail "wineboot --end-session failed"
wait_end "$first" "at the session's end"
[ "$(runs)" = 7 ] || fail "the session's end did not save the run: line 19 of dat/my.dat is $(runs), not 7"
echo "Windows window test passed"
