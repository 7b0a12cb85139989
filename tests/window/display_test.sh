#!/usr/bin/env bash
# The real window on a large screen under Xvfb with a window manager: it
# opens at scale 2 showing each client pixel as a 2 x 2 block, F11 fills
# the screen with the picture at 3x centred on black, Ctrl+Minus shows it at
# 1, and at each scale the title's still middle is the replay tool's
# snapshot of it to the pixel; a click on START at scale 2 starts a run,
# and P stands a run still for 3 s, through an unmap and map of the window
# and a mute and unmute with its sign, until P again. The game presents
# through shared memory whose segments a killed game does not leave behind,
# or with DRIFTELLE_TEST_NO_SHM (a server without MIT-SHM) through the
# socket, to the same pixels.
#   display_test.sh GAME_EXECUTABLE SEND_CLOSE REPLAY_EXECUTABLE
set -euo pipefail
game="$1"
send_close="$2"
replay="$3"
. "$(dirname "$0")/game_window.sh"
in_own_x_server 1920x1080x24 "$0" "$@"

work="$(mktemp -d)"
pid=""
wm=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; [ -n "$wm" ] && kill "$wm" 2>/dev/null; rm -rf "$work"' EXIT
copy_game "$game" "$work"

# Fullscreen is the window manager's to grant.
start_window_manager

SDL_AUDIODRIVER=dummy "$work/driftelle" 2>"$work/stderr" &
pid=$!
win="$(wait_for_game_window)"
sleep 0.5

size_of() {  # size_of WINDOW -> WIDTHxHEIGHT
  xwininfo -id "$1" | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w "x" h}'
}
pixel() {  # pixel FILE X Y -> rrggbb
  convert "$1" -format "%[hex:u.p{$2,$3}]" info: | tr 'A-F' 'a-f' | cut -c1-6
}
# blocks FILE SCALE: how many pixels differ from the picture made of each
# SCALE x SCALE block's top-left pixel; 0 when every block is one colour.
blocks() {
  local w h
  read -r w h < <(identify -format '%w %h' "$1")
  convert "$1" -filter point -sample "$((w / $2))x$((h / $2))!" \
    -sample "${w}x${h}!" "$work/blocks.png"
  compare -metric AE "$1" "$work/blocks.png" null: 2>&1 || true
}
# shot_in_blocks WINDOW FILE SCALE [CROP]: a screenshot (of CROP of it, when
# given) in which every client pixel is a SCALE x SCALE block; fails after
# five tries, 0.1 s apart. A shot taken just after the window changed size,
# before the first present at the new size has reached the server, or
# while the flickering title's present is under way, need not be the
# settled picture (seen once in 12 runs, on a server without MIT-SHM under
# load); a fault of the scaling shows in every shot.
shot_in_blocks() {
  local try
  for try in 1 2 3 4 5; do
    import -window "$1" "$2"
    if [ -n "${4:-}" ]; then
      convert "$2" -crop "$4" +repage "$work/cropped.png"
    else
      cp "$2" "$work/cropped.png"
    fi
    [ "$(blocks "$work/cropped.png" "$3")" = 0 ] && return 0
    sleep 0.1
  done
  return 1
}
# The title panel's black and the START label's own background, at client
# pixels (150, 10) and (186, 218), in a picture at scale S from (X, Y).
check_title() {  # check_title FILE S X Y WHAT
  local black start
  black="$(pixel "$1" $(($3 + 150 * $2 + $2 / 2)) $(($4 + 10 * $2 + $2 / 2)))"
  start="$(pixel "$1" $(($3 + 186 * $2 + $2 / 2)) $(($4 + 218 * $2 + $2 / 2)))"
  [ "$black" = 000000 ] || fail "$5: title panel is $black, not black"
  [ "$start" = 1b122e ] || fail "$5: START label background is $start"
}

# The title pictures flicker; between them, from client x 145 to 307, the
# panel, its labels, the story and the scores stand still. The replay
# tool draws them from the same save.
band=163x305+145+0
mkdir -p "$work/root" "$work/shots"
cp -r "$work/cg" "$work/dat" "$work/root/"
printf 'at 300 snapshot title.png\nend 300\n' >"$work/title.txt"
(cd "$work/shots" && "$replay" --root "$work/root" "$work/title.txt" >/dev/null) ||
  fail "the replay tool made no snapshot of the title"
convert "$work/shots/title.png" -crop "$band" +repage "$work/want.png"
# same_as_snapshot FILE S X Y WHAT: the still middle of the picture at scale
# S from (X, Y) of FILE, one pixel of each block, is the snapshot's.
same_as_snapshot() {
  local differ
  convert "$1" -crop "$((163 * $2))x$((305 * $2))+$(($3 + 145 * $2))+$4" +repage \
    -filter point -sample 163x305! "$work/got.png"
  differ="$(compare -metric AE "$work/want.png" "$work/got.png" null: 2>&1 || true)"
  [ "$differ" = 0 ] || fail "$5: the title's middle differs from the replay's snapshot in $differ pixels"
}

[ "$(size_of "$win")" = 962x610 ] || fail "the window is $(size_of "$win"), not 962x610"
check_present_path "$pid"
shot_in_blocks "$win" "$work/scale2.png" 2 || fail "at scale 2 not every client pixel is a 2x2 block"
check_title "$work/scale2.png" 2 0 0 "scale 2"
same_as_snapshot "$work/scale2.png" 2 0 0 "scale 2"

xdotool windowactivate --sync "$win" 2>/dev/null || true
xdotool key --window "$win" F11
for _ in $(seq 1 30); do [ "$(size_of "$win")" = 1920x1080 ] && break; sleep 0.1; done
[ "$(size_of "$win")" = 1920x1080 ] || fail "F11 left the window at $(size_of "$win")"
sleep 0.3
# 481 x 305 at 3 is 1443 x 915, centred: 238 and 82 pixels of black before it.
shot_in_blocks root "$work/full.png" 3 1443x915+238+82 || fail "fullscreen picture is not in 3x3 blocks"
for at in "0 0" "237 500" "1681 500" "900 81" "900 997"; do
  [ "$(pixel "$work/full.png" $at)" = 000000 ] || fail "fullscreen bar at $at is not black"
done
check_title "$work/full.png" 3 238 82 "fullscreen"
same_as_snapshot "$work/full.png" 3 238 82 "fullscreen"
xdotool key --window "$win" F11
for _ in $(seq 1 30); do [ "$(size_of "$win")" = 962x610 ] && break; sleep 0.1; done
[ "$(size_of "$win")" = 962x610 ] || fail "F11 again left the window at $(size_of "$win")"
# Scale 1 and back.
xdotool key --window "$win" ctrl+minus
for _ in $(seq 1 30); do [ "$(size_of "$win")" = 481x305 ] && break; sleep 0.1; done
[ "$(size_of "$win")" = 481x305 ] || fail "Ctrl+Minus left the window at $(size_of "$win")"
sleep 0.3
import -window "$win" "$work/scale1.png"
same_as_snapshot "$work/scale1.png" 1 0 0 "scale 1"
xdotool key --window "$win" ctrl+plus
for _ in $(seq 1 30); do [ "$(size_of "$win")" = 962x610 ] && break; sleep 0.1; done
[ "$(size_of "$win")" = 962x610 ] || fail "Ctrl+Plus left the window at $(size_of "$win")"
sleep 0.3

# START at scale 2: the label's middle, in window pixels.
xdotool mousemove --window "$win" 450 440 click 1
sleep 1
import -window "$win" "$work/run.png"
[ "$(pixel "$work/run.png" 621 481)" = 181c3d ] || fail "a click on START did not start a run"

# The playfield moves at every tick; paused, nothing does.
xdotool key --window "$win" p
sleep 0.3
import -window "$win" "$work/paused1.png"
sleep 3
import -window "$win" "$work/paused2.png"
[ "$(compare -metric AE "$work/paused1.png" "$work/paused2.png" null: 2>&1 || true)" = 0 ] ||
  fail "the run moved while paused"
# The sign at scale 2, 220 x 120 from (370, 244): its dark panel, the first
# of its bars, and the stem of the P under them.
sign="$(pixel "$work/paused2.png" 373 247) $(pixel "$work/paused2.png" 457 259) $(pixel "$work/paused2.png" 389 323)"
[ "$sign" = "202020 f0f0f0 f0f0f0" ] || fail "no pause sign over the picture ($sign)"
# Unmapped, the window loses its pixels; paused, nothing but the expose
# that follows the map can bring them back, the sign with them.
xdotool windowunmap --sync "$win"
xdotool windowmap --sync "$win"
sleep 0.5
import -window "$win" "$work/exposed.png"
[ "$(compare -metric AE "$work/paused2.png" "$work/exposed.png" null: 2>&1 || true)" = 0 ] ||
  fail "the paused picture did not come back whole after the window was mapped again"
# M while paused: the sound sign in the bottom right corner (at scale 2,
# 96 x 40 from (850, 554)) with its frame, the speaker and the M, and
# nothing else changed; M again takes it away to the very pixel.
xdotool windowactivate --sync "$win" 2>/dev/null || true
xdotool key --window "$win" m
sleep 0.3
import -window "$win" "$work/muted.png"
sign="$(pixel "$work/muted.png" 850 554) $(pixel "$work/muted.png" 852 556) $(pixel "$work/muted.png" 857 569) $(pixel "$work/muted.png" 921 561)"
[ "$sign" = "f0f0f0 202020 f0f0f0 f0f0f0" ] || fail "M showed no sound sign ($sign)"
convert "$work/muted.png" -fill black -draw "rectangle 850,554 945,593" "$work/muted_outside.png"
convert "$work/paused2.png" -fill black -draw "rectangle 850,554 945,593" "$work/paused_outside.png"
[ "$(compare -metric AE "$work/muted_outside.png" "$work/paused_outside.png" null: 2>&1 || true)" = 0 ] ||
  fail "the sound sign changed the window outside its own corner"
xdotool key --window "$win" m
sleep 0.3
import -window "$win" "$work/unmuted.png"
[ "$(compare -metric AE "$work/paused2.png" "$work/unmuted.png" null: 2>&1 || true)" = 0 ] ||
  fail "M again did not take the sound sign away exactly"
xdotool key --window "$win" p
sleep 0.5
import -window "$win" "$work/resumed.png"
[ "$(compare -metric AE "$work/paused2.png" "$work/resumed.png" null: 2>&1 || true)" != 0 ] ||
  fail "P did not resume the run"
[ "$(pixel "$work/resumed.png" 373 247) $(pixel "$work/resumed.png" 457 259)" != "202020 f0f0f0" ] ||
  fail "the pause sign stayed"

close_game_window "$send_close" "$win" "$pid"
check_no_segments_of "$pid"
pid=""

# Killed, the game leaves no segment behind either.
SDL_AUDIODRIVER=dummy "$work/driftelle" 2>"$work/stderr" &
pid=$!
win="$(wait_for_game_window "$pid" "$work/stderr")"
check_present_path "$pid"
kill -KILL "$pid"
wait "$pid" 2>/dev/null || true
check_no_segments_of "$pid"
pid=""
echo "display test passed"
