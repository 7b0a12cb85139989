#!/usr/bin/env bash
# scripts/uninstall against a game that runs from the prefix: a game holds
# its folder's lock (and dat/my.dat.lock), an older build only the lock
# file; either way nothing is removed and the player is told to close the
# game first. Once no game runs, the uninstall goes through. The locks are
# held here with flock(1), the same lock the game takes.
#   uninstall_running_test.sh
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
fail() { echo "FAIL: $*" >&2; exit 1; }

work="$(mktemp -d)"
holder=""
trap '[ -z "$holder" ] || { kill "$holder" 2>/dev/null; wait "$holder" 2>/dev/null; }; rm -rf "$work"' EXIT
prefix="$work/prefix"
game="$prefix/lib/driftelle"

# A small install as scripts/install lays it down, with a played save.
lay_down() {
  mkdir -p "$game/dat" "$game/cg" "$prefix/bin"
  echo game >"$game/driftelle"
  echo sound >"$game/dat/1.wav"
  echo picture >"$game/cg/my.bmp"
  ln -sf ../lib/driftelle/driftelle "$prefix/bin/driftelle"
  printf '%s\n' lib/driftelle/driftelle lib/driftelle/dat/1.wav lib/driftelle/cg/my.bmp \
    bin/driftelle >"$game/.install-manifest"
  echo save >"$game/dat/my.dat"
  : >"$game/dat/my.dat.lock"
}
files() { (cd "$prefix" && find . -printf '%P\n' | LC_ALL=C sort); }

# Holds the lock on PATH until killed, as a running game does.
hold() {
  # One process that holds the descriptor, so that killing it frees the lock.
  # It waits for the lock: the check below takes it for a moment, and a
  # holder that gave up then would never hold it.
  ( exec 7<"$1" && flock -w 10 7 && exec sleep 60 ) &
  holder=$!
  for _ in $(seq 1 50); do
    flock -n "$1" true 2>/dev/null || return 0
    sleep 0.1
  done
  fail "flock did not take $1"
}
release() { kill "$holder"; wait "$holder" 2>/dev/null || true; holder=""; }

for what in folder "lock file"; do
  lay_down
  files >"$work/before"
  if [ "$what" = folder ]; then hold "$game"; else hold "$game/dat/my.dat.lock"; fi
  status=0
  "$source_dir/scripts/uninstall" "$prefix" >"$work/out" 2>"$work/err" || status=$?
  [ "$status" = 1 ] || fail "$what held: status $status, not 1"
  grep -q "Driftelle is running with its save in $game; close it first" "$work/err" ||
    fail "$what held: it said $(cat "$work/err")"
  files | diff "$work/before" - >&2 || fail "$what held: files were removed"
  release
done

# A lock file that is a link to elsewhere is neither followed nor kept.
echo elsewhere >"$work/elsewhere"
rm -f "$game/dat/my.dat.lock"
ln -s "$work/elsewhere" "$game/dat/my.dat.lock"
"$source_dir/scripts/uninstall" "$prefix" >"$work/out" 2>"$work/err" ||
  fail "no game running: the uninstall failed: $(cat "$work/err")"
[ "$(cat "$work/elsewhere")" = elsewhere ] || fail "the link's target changed"
printf '%s\n' "" bin lib lib/driftelle lib/driftelle/dat lib/driftelle/dat/my.dat >"$work/expected"
files | diff "$work/expected" - >&2 || fail "no game running: not removed as expected"
echo "uninstall running test passed"
