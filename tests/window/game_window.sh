# Shell helpers for the tests that drive the real game in an X window;
# sourced.

fail() { echo "FAIL: $*" >&2; exit 1; }

# A game folder of its own at DIR: the game's pictures, waves and default
# data as the generator made them (the build's defaults/, beside its game
# folder, never that folder's dat/, where scripts/run keeps the player's
# save), and the executable as DIR/driftelle.
#   copy_game GAME_EXECUTABLE DIR
copy_game() {
  local defaults
  defaults="$(dirname "$1")/../defaults"
  [ -f "$defaults/dat/my.dat" ] || fail "no default data in $defaults (build driftelle_defaults)"
  cp -r "$defaults/cg" "$defaults/dat" "$2/"
  cp "$1" "$2/driftelle"
}

# Waits up to 5 s for the process to end; fails if it does not (WHAT says
# after what it should have). Sets `status` to its exit status.
#   wait_game_end PID [WHAT]
wait_game_end() {
  local pid="$1"
  for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then fail "the game did not end${2:+ $2}"; fi
  status=0
  wait "$pid" || status=$?
}

# Starts the calling test again, once, under an X server of its own:
#   in_own_x_server [WxHxD] "$0" "$@"
# With DRIFTELLE_TEST_NO_SHM set the server has no MIT-SHM, as a remote one
# cannot attach the game's segments: the game presents through the socket.
# Other test runs on the machine start servers too, so the search for a free
# display begins at a random number and two runs seldom race for one.
# -noreset: a desktop's server always has its window manager for a client,
# but a bare test server resets whenever its last client leaves, and refuses
# a connection made while it does. SDL's X11 video opens the display,
# closes it and opens it again, so a game started alone on an idle test
# server would now and then find no display at all.
in_own_x_server() {
  local screen=1024x768x24
  case "$1" in [0-9]*x[0-9]*x[0-9]*) screen="$1"; shift ;; esac
  [ -n "${DISPLAY_WRAPPED:-}" ] && return 0
  export DISPLAY_WRAPPED=1
  exec xvfb-run -a -n $((200 + RANDOM % 600)) \
    -s "-screen 0 $screen -noreset ${DRIFTELLE_TEST_NO_SHM:+-extension MIT-SHM}" "$@"
}

# Starts openbox, as a desktop's window manager (fullscreen, frames and the
# usable area are its to grant), and waits until it has taken the screen;
# its PID goes to `wm`, for the test's trap to end it.
start_window_manager() {
  command -v openbox >/dev/null || fail "openbox is not installed (scripts/packages.sh lists it)"
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  for _ in $(seq 1 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.1
  done
  fail "openbox did not take the screen"
}

# Prints the id of the game's window once it is mapped; fails after 20 s
# (a loaded machine starts slowly). With the game's PID, and the file its
# standard error goes to, it fails at once when the game ends first, saying
# what the game said.
wait_for_game_window() {
  local pid="${1:-}" errors="${2:-}" win=""
  for _ in $(seq 1 200); do
    win="$(xdotool search --name '^Driftelle$' 2>/dev/null | head -1 || true)"
    [ -n "$win" ] && xwininfo -id "$win" | grep -q 'Map State: IsViewable' && break
    win=""
    if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then
      fail "the game ended before its window appeared${errors:+: $(cat "$errors" 2>/dev/null)}"
    fi
    sleep 0.1
  done
  if [ -z "$win" ]; then
    local shown="" w
    for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
      shown="$shown \"$(xdotool getwindowname "$w" 2>/dev/null)\""
    done
    fail "no window titled Driftelle appeared (shown:${shown:- none})${errors:+: $(cat "$errors" 2>/dev/null)}"
  fi
  echo "$win"
}

# Prints the id of the game's error box once it is mapped; prints nothing
# when process PID ends first (where SDL can show no box, its text goes to
# standard error and the game ends at once) or after 15 s.
#   find_error_box PID
find_error_box() {
  local pid="$1" box
  for _ in $(seq 1 150); do
    kill -0 "$pid" 2>/dev/null || return 0
    box="$(xdotool search --name '^Driftelle: error$' 2>/dev/null | head -1 || true)"
    if [ -n "$box" ] && xwininfo -id "$box" 2>/dev/null | grep -q 'Map State: IsViewable'; then
      echo "$box"
      return 0
    fi
    sleep 0.1
  done
}

# Sends the window the close button's request and waits up to 5 s for the
# process to end; fails if it does not, or ends with an error status.
close_game_window() {
  local send_close="$1" win="$2" pid="$3"
  "$send_close" "$win"
  wait_game_end "$pid" "after the close request"
  [ "$status" = 0 ] || fail "the game exited with status $status"
}

# Checks how the game with PID presents: through System V segments, each
# marked for removal already, or, with DRIFTELLE_TEST_NO_SHM, through none.
check_present_path() {
  local segments
  segments="$(grep SYSV "/proc/$1/maps" || true)"
  if [ -n "${DRIFTELLE_TEST_NO_SHM:-}" ]; then
    [ -z "$segments" ] || fail "shared memory attached on a server without MIT-SHM"
    return 0
  fi
  [ -n "$segments" ] || fail "the game presents through no shared memory"
  if grep -v '(deleted)' <<<"$segments" >&2; then
    fail "a segment is not marked for removal: a killed game would leave it behind"
  fi
}

# Waits up to 5 s until no shared memory segment made by PID is left.
check_no_segments_of() {
  for _ in $(seq 1 50); do
    [ -z "$(ipcs -m -p | awk -v p="$1" '$3 == p')" ] && return 0
    sleep 0.1
  done
  fail "segments of the game (pid $1) outlive it: $(ipcs -m -p | awk -v p="$1" '$3 == p')"
}
