#!/usr/bin/env bash
# Failures at start that a player must see, with the real game:
# - no display (none named, or one that does not answer), with or without
#   XDG_RUNTIME_DIR: one line on standard error, ours and no library's
#   before it, and status 1, at once, instead of running unseen;
# - no Japanese font: SDL's error box on the X display, dismissed with
#   Enter, then status 1; without a display the line on standard error;
# - no sound device: the game's one line on standard error, none of ALSA's
#   own, and the sound sign on the window until a device plays.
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
# status 1 and one line on standard error, which matches PATTERN.
expect_exit_1() {
  local what="$1" pattern="$2" status=0
  shift 2
  timeout 10 "$@" 2>"$work/err" || status=$?
  [ "$status" = 1 ] || fail "$what: status $status, not 1 ($(tr '\n' ' ' <"$work/err"))"
  grep -q "$pattern" "$work/err" || fail "$what: standard error says: $(cat "$work/err")"
  [ "$(wc -l <"$work/err")" = 1 ] || fail "$what: more than our line: $(cat "$work/err")"
}

expect_exit_1 "no display" "no display could be opened" \
  env -u DISPLAY -u WAYLAND_DISPLAY "$work/driftelle"
expect_exit_1 "a display that does not answer" "no display could be opened" \
  env -u WAYLAND_DISPLAY DISPLAY=:91 "$work/driftelle"
# Without XDG_RUNTIME_DIR, as under su or over ssh: libwayland would say so
# ahead of our line; and with one that holds no compositor.
expect_exit_1 "no display, no XDG_RUNTIME_DIR" "neither DISPLAY .* nor WAYLAND_DISPLAY .* is set" \
  env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR "$work/driftelle"
expect_exit_1 "a display that does not answer, no XDG_RUNTIME_DIR" "DISPLAY=:91 did not answer" \
  env -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR DISPLAY=:91 "$work/driftelle"
mkdir "$work/runtime"
expect_exit_1 "no display, no compositor in XDG_RUNTIME_DIR" "no display could be opened" \
  env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$work/runtime" "$work/driftelle"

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
# ALSA with no device at all; a null device once the configuration names
# one, which the output's next try opens.
pixel() {  # pixel FILE X Y -> rrggbb
  convert "$1" -format "%[hex:u.p{$2,$3}]" info: | tr 'A-F' 'a-f' | cut -c1-6
}
# The sound sign at scale 1, 30 x 20 from (443, 277): its frame, its dark
# panel and the speaker.
sound_sign() { echo "$(pixel "$1" 443 277) $(pixel "$1" 444 278) $(pixel "$1" 446 284)"; }
: >"$work/alsa.conf"
ALSA_CONFIG_PATH="$work/alsa.conf" SDL_AUDIODRIVER=alsa "$work/driftelle" 2>"$work/err" &
pid=$!
win="$(wait_for_game_window "$pid" "$work/err")"
# The sign waits a second for a device that is slow to open.
for _ in $(seq 1 30); do
  import -window "$win" "$work/silent.png"
  [ "$(sound_sign "$work/silent.png")" = "f0f0f0 202020 f0f0f0" ] && break
  sleep 0.1
done
[ "$(sound_sign "$work/silent.png")" = "f0f0f0 202020 f0f0f0" ] ||
  fail "no sound device: no sound sign on the window ($(sound_sign "$work/silent.png"))"
[ "$(wc -l <"$work/err")" = 1 ] && grep -q "no audio output" "$work/err" ||
  fail "no sound device: standard error says: $(cat "$work/err")"
echo 'pcm.!default { type null }' >"$work/alsa.conf"
for _ in $(seq 1 100); do
  grep -q "sound plays again" "$work/err" && break
  sleep 0.1
done
grep -q "sound plays again" "$work/err" || fail "the null device was not opened: $(cat "$work/err")"
sleep 0.3
import -window "$win" "$work/sound.png"
[ "$(sound_sign "$work/sound.png")" != "f0f0f0 202020 f0f0f0" ] ||
  fail "the sound sign stayed once a device played"
kill "$pid"
wait_game_end "$pid" "after SIGTERM"
pid=""
echo "failures window test passed"
