#!/usr/bin/env bash
# Failures at start that a player must see, with the real game:
# - no display (none named, or one that does not answer): one line on
#   standard error and status 1, at once, instead of running unseen;
# - no Japanese font: SDL's error box on the X display, dismissed with
#   Enter, then status 1; without a display the line on standard error.
#   failures_window_test.sh GAME_EXECUTABLE
set -euo pipefail
game="$1"
. "$(dirname "$0")/game_window.sh"
in_own_x_server "$0" "$@"

work="$(mktemp -d)"
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid"; rm -rf "$work"' EXIT
copy_game "$game" "$work"
export SDL_AUDIODRIVER=dummy

# expect_exit_1 WHAT PATTERN COMMAND...: the command ends within 10 s with
# status 1 and a standard error that matches PATTERN.
expect_exit_1() {
  local what="$1" pattern="$2" status=0
  shift 2
  timeout 10 "$@" 2>"$work/err" || status=$?
  [ "$status" = 1 ] || fail "$what: status $status, not 1 ($(tr '\n' ' ' <"$work/err"))"
  grep -q "$pattern" "$work/err" || fail "$what: standard error says: $(cat "$work/err")"
}

expect_exit_1 "no display" "no display could be opened" \
  env -u DISPLAY -u WAYLAND_DISPLAY "$work/driftelle"
expect_exit_1 "a display that does not answer" "no display could be opened" \
  env -u WAYLAND_DISPLAY DISPLAY=:91 "$work/driftelle"

# A fontconfig configuration that knows no fonts at all.
cat >"$work/fonts.conf" <<CONF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig><cachedir>$work/fontcache</cachedir></fontconfig>
CONF
expect_exit_1 "no font, no display" "no Japanese font" \
  env -u DISPLAY -u WAYLAND_DISPLAY FONTCONFIG_FILE="$work/fonts.conf" SDL_VIDEODRIVER=dummy \
  "$work/driftelle"

FONTCONFIG_FILE="$work/fonts.conf" "$work/driftelle" 2>"$work/err" &
pid=$!
# SDL's box is a window of its own titled Driftelle, which xdotool's name
# search does not see.
win=""
for _ in $(seq 1 100); do
  win="$(xwininfo -name Driftelle 2>/dev/null | awk '/Window id:/ {print $4}' || true)"
  [ -n "$win" ] && xwininfo -id "$win" | grep -q 'Map State: IsViewable' && break
  win=""
  sleep 0.1
done
[ -n "$win" ] || fail "no font: no error box appeared ($(cat "$work/err"))"
grep -q "no Japanese font" "$work/err" || fail "no font: standard error says: $(cat "$work/err")"
kill -0 "$pid" 2>/dev/null || fail "no font: the game ended before the box was dismissed"
xdotool key --window "$win" Return 2>/dev/null
wait_game_end "$pid" "when Enter dismissed the no-font box"
pid=""
[ "$status" = 1 ] || fail "no font: status $status after the box, not 1"
echo "failures window test passed"
