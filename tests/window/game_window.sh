# Shell helpers for the tests that drive the real game in an X window;
# sourced, with fail() defined by the test.

# Prints the id of the game's window once it is mapped; fails after 10 s.
wait_for_game_window() {
  local win=""
  for _ in $(seq 1 100); do
    win="$(xdotool search --name '^Driftelle$' 2>/dev/null | head -1 || true)"
    [ -n "$win" ] && xwininfo -id "$win" | grep -q 'Map State: IsViewable' && break
    win=""
    sleep 0.1
  done
  [ -n "$win" ] || fail "no window titled Driftelle appeared"
  echo "$win"
}

# Sends the window the close button's request and waits up to 5 s for the
# process to end; fails if it does not, or ends with an error status.
close_game_window() {
  local send_close="$1" win="$2" pid="$3" status=0
  "$send_close" "$win"
  for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then fail "the game did not end after the close request"; fi
  wait "$pid" || status=$?
  [ "$status" = 0 ] || fail "the game exited with status $status"
}
