#!/usr/bin/env bash
# The real window on a small screen (1024 x 768) under a window manager:
# --scale 8 would make a window of 3848 x 2440, far off the screen; it opens
# at scale 2, the largest that fits, frame and all on the screen, and says
# so in one line on standard error.
#   small_screen_test.sh GAME_EXECUTABLE SEND_CLOSE
set -euo pipefail
game="$1"
send_close="$2"
. "$(dirname "$0")/game_window.sh"
in_own_x_server 1024x768x24 "$0" "$@"

work="$(mktemp -d)"
pid=""
wm=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; [ -n "$wm" ] && kill "$wm" 2>/dev/null; rm -rf "$work"' EXIT
copy_game "$game" "$work"

start_window_manager

SDL_AUDIODRIVER=dummy "$work/driftelle" --scale 8 2>"$work/stderr" &
pid=$!
win="$(wait_for_game_window "$pid" "$work/stderr")"
sleep 0.5

read -r w h < <(xdotool getwindowgeometry "$win" | awk '/Geometry:/ {split($2, s, "x"); print s[1], s[2]}')
[ "$w $h" = "962 610" ] || fail "--scale 8 on 1024x768 opened a window of ${w}x${h}, not 962x610"
# The frame as the window manager put it around the window: on the screen.
geometry="$(xwininfo -id "$win")"
x="$(awk '/Absolute upper-left X:/ {print $4}' <<<"$geometry")"
y="$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$geometry")"
read -r left right top bottom < <(xprop -id "$win" _NET_FRAME_EXTENTS | tr -d ',' | awk '{print $3, $4, $5, $6}')
[ -n "$bottom" ] || fail "the window manager gave the window no frame extents"
[ $((x - left)) -ge 0 ] && [ $((y - top)) -ge 0 ] && [ $((x + w + right)) -le 1024 ] &&
  [ $((y + h + bottom)) -le 768 ] ||
  fail "the window's frame leaves the 1024x768 screen: ${w}x${h} at $x,$y, frame $left $right $top $bottom"

close_game_window "$send_close" "$win" "$pid"
pid=""
[ "$(wc -l <"$work/stderr")" = 1 ] || fail "standard error is not one line: $(cat "$work/stderr")"
grep -q -- '--scale 8 does not fit the screen.*opening at scale 2' "$work/stderr" ||
  fail "standard error says: $(cat "$work/stderr")"
echo "small screen test passed"
