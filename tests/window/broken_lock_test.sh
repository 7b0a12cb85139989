#!/usr/bin/env bash
# Two starts on one save whose lock file is broken, with the real game under
# Xvfb: the first puts the broken lock aside, makes a new one and plays; a
# second start is turned away with the "already running" box, and again once
# the lock file has been removed under the running game (as an uninstall
# does). The first's close then saves its run and nothing of the others'.
# Where a tmpfs can be mounted on the lock's place (root), a lock that
# cannot be put aside is refused with a box of its own, taller than the
# other for the reason it gives.
#   broken_lock_test.sh GAME_EXECUTABLE SEND_CLOSE
set -euo pipefail
game="$1"
send_close="$2"
. "$(dirname "$0")/game_window.sh"
in_own_x_server "$0" "$@"

work="$(mktemp -d)"
first=""
other=""
mounted=""
cleanup() {
  local p
  for p in $other $first; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  [ -z "$mounted" ] || umount -l "$mounted" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export SDL_AUDIODRIVER=dummy

game_dir="$work/game"
mkdir -p "$game_dir"
copy_game "$game" "$game_dir"
printf '0\r\n0\r\nplayer\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n1234\r\n50\r\n' \
  >"$game_dir/dat/my.dat"
runs_in() { tr -d '\r' <"$1" | sed -n 19p; }
lock="$game_dir/dat/my.dat.lock"
rm -rf "$lock"
mkdir "$lock"

# Starts another copy of the game in DIR, expects it to be turned away with
# an error box that Enter dismisses, and status 1; prints the box's height.
# Where no box can be shown, its text must be on standard error (PATTERN).
#   refused_start DIR WHAT PATTERN
refused_start() {
  local dir="$1" what="$2" pattern="$3" box="" height=0
  "$dir/driftelle" 2>"$work/other.err" &
  other=$!
  box="$(find_error_box "$other")"
  if [ -n "$box" ]; then
    height="$(xwininfo -id "$box" | awk '/Height:/ {print $2}')"
    sleep 0.3
    kill -0 "$other" 2>/dev/null || fail "$what: the copy ended with its box still open"
    xdotool windowfocus --sync "$box" 2>/dev/null || true
    xdotool key Return
  else
    grep -q "$pattern" "$work/other.err" || fail "$what: no box, and it said $(cat "$work/other.err")"
  fi
  wait_game_end "$other" "($what) after its box"
  other=""
  [ "$status" = 1 ] || fail "$what: the copy ended with status $status, not 1: $(cat "$work/other.err")"
  if grep -q "without the lock" "$work/other.err"; then
    fail "$what: the copy went on without the lock: $(cat "$work/other.err")"
  fi
  echo "$height"
}

"$game_dir/driftelle" 2>"$work/first.err" &
first=$!
win="$(wait_for_game_window "$first" "$work/first.err")"
[ -f "$lock" ] && [ ! -L "$lock" ] || fail "the first start made no new lock file"
[ -d "$lock.bad" ] || fail "the broken lock was not put aside as my.dat.lock.bad"
grep -q "my.dat.lock: is a folder, not a lock file; it is kept as .*my.dat.lock.bad" \
  "$work/first.err" || fail "the first start did not say what it put aside: $(cat "$work/first.err")"
sleep 0.5
xdotool windowfocus --sync "$win" 2>/dev/null || true
xdotool key --window "$win" Return
sleep 1

in_use="$(refused_start "$game_dir" "a second copy" "already running")"
rm -f "$lock"
refused_start "$game_dir" "a copy after the lock file was removed" "already running" >/dev/null
[ ! -e "$lock" ] || fail "a refused copy made the lock file again"
kill -0 "$first" 2>/dev/null || fail "the first copy ended"

close_game_window "$send_close" "$win" "$first"
first=""
[ "$(runs_in "$game_dir/dat/my.dat")" = 51 ] || fail "the first copy's run was not saved"
[ "$(tr -d '\r' <"$game_dir/dat/my.dat" | sed -n 18p)" = 1234 ] || fail "the high score changed"
[ "$(grep -c '^seed ' "$game_dir/dat/last.rec")" = 1 ] ||
  fail "dat/last.rec holds more than the first game: $(cat "$game_dir/dat/last.rec")"

# A lock in a place that cannot be put aside: the start is refused, saying
# why, and touches nothing.
rm -f "$lock"
mkdir "$lock"
if mount -t tmpfs -o size=16k tmpfs "$lock" 2>/dev/null; then
  mounted="$lock"
  cp "$game_dir/dat/my.dat" "$work/saved"
  refused="$(refused_start "$game_dir" "an unusable lock" "cannot lock its save")"
  cmp -s "$game_dir/dat/my.dat" "$work/saved" || fail "the refused start changed the save"
  if [ "$refused" != 0 ] && [ "$in_use" != 0 ] && [ "$refused" -le "$in_use" ]; then
    fail "the unusable lock's box ($refused px) is no taller than the in-use box ($in_use px)"
  fi
  umount -l "$lock"
  mounted=""
else
  echo "(no tmpfs can be mounted here: the unusable lock's box is not tried)"
fi
echo "broken lock test passed"
