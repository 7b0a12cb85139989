#!/usr/bin/env bash
# Starts the real game in an X window under Xvfb, looks at it, starts a run
# with the Enter key, closes it with the close request of its close button,
# and checks that it ended and saved.
#   real_window_test.sh GAME_EXECUTABLE SEND_CLOSE
set -euo pipefail
game="$1"
send_close="$2"
. "$(dirname "$0")/game_window.sh"
in_own_x_server "$0" "$@"

work="$(mktemp -d)"
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
copy_game "$game" "$work"
rm -f "$work/dat/my.dat"
printf '0\r\n0\r\nplayer\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n1234\r\n5\r\n' >"$work/dat/my.dat"

# Started from another folder: every path comes from the executable's.
cd /
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" "$work/driftelle" &
pid=$!

win="$(wait_for_game_window)"
sleep 0.5

geometry="$(xwininfo -id "$win")"
width="$(awk '/Width:/ {print $2}' <<<"$geometry")"
height="$(awk '/Height:/ {print $2}' <<<"$geometry")"
[ "$width" = 481 ] && [ "$height" = 305 ] || fail "client area is ${width}x${height}, not 481x305"

pixel() {  # pixel FILE X Y -> rrggbb
  convert "$1" -format "%[hex:u.p{$2,$3}]" info: | tr 'A-F' 'a-f' | cut -c1-6
}

import -window "$win" "$work/title.png"
# The black title panel, and the START label's own background beside its text.
[ "$(pixel "$work/title.png" 150 10)" = 000000 ] || fail "title panel is not black: $(pixel "$work/title.png" 150 10)"
[ "$(pixel "$work/title.png" 186 218)" = 1b122e ] || fail "START label background is $(pixel "$work/title.png" 186 218)"

xdotool windowfocus --sync "$win" 2>/dev/null || true
xdotool key --window "$win" Return
sleep 1
import -window "$win" "$work/run.png"
# The status frame beside the playfield shows once the panel is gone.
[ "$(pixel "$work/run.png" 310 240)" = 181c3d ] || fail "status frame not shown: $(pixel "$work/run.png" 310 240)"

close_game_window "$send_close" "$win" "$pid"

# The run start was saved: one more run than the file held.
tr -d '\r' <"$work/dat/my.dat" | sed -n 19p | grep -qx 6 || fail "run count not saved"
[ -f "$work/記録.txt" ] || fail "no record file"
# Sound went to the disk audio device: something other than silence.
[ -s "$work/audio.raw" ] || fail "no audio written"
nonzero="$(tr -d '\000' <"$work/audio.raw" | wc -c)"
[ "$nonzero" -gt 1000 ] || fail "the audio output is silent"
echo "real window test passed"
