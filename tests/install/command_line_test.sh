#!/usr/bin/env bash
# The programs' command lines as a player types them: the version CMake
# declares, --help, --where, and the one-line refusal with status 2.
#   command_line_test.sh GAME REPLAY VERSION
set -uo pipefail
game="$1" replay="$2" version="$3"
fail() { echo "FAIL: $*" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

[ "$("$game" --version)" = "driftelle $version" ] || fail "driftelle --version says $("$game" --version)"
[ "$("$replay" --version)" = "driftelle-replay $version" ] ||
  fail "driftelle-replay --version says $("$replay" --version)"
"$game" --help >"$work/help" || fail "driftelle --help ends with status $?"
for option in --help --version --where --scale --fullscreen --record --trace --play; do
  grep -q "^  $option " "$work/help" || fail "driftelle --help does not list $option"
done
# The front end's own keys, which no option shows.
for key in "P, Pause, Escape" "M " F11 "Ctrl+Plus" gamepad; do
  grep -q "^  $key" "$work/help" || fail "driftelle --help does not list the key $key"
done
# The build tree's game keeps its save beside itself.
[ "$("$game" --where)" = "$(dirname "$(realpath "$game")")" ] || fail "driftelle --where says $("$game" --where)"

# A recording that does not parse is refused before any window, naming its line.
printf 'seed 1\nat 10 key_down 13\nat 5 key_up 13\n' >"$work/bad.rec"
"$game" --play "$work/bad.rec" 2>"$work/err" && fail "driftelle --play accepted a recording going back in time"
grep -q "bad.rec: line 3: " "$work/err" || fail "driftelle --play did not name the line: $(cat "$work/err")"

for words in "--fly" "--where=here" "title" "--play $work/bad.rec" "--play $work/missing.rec" \
             "--play $work/bad.rec --record $work/out.rec"; do
  # shellcheck disable=SC2086
  "$game" $words >"$work/out" 2>"$work/err"
  status=$?
  [ "$status" = 2 ] || fail "driftelle $words ends with status $status, not 2"
  [ ! -s "$work/out" ] || fail "driftelle $words printed: $(cat "$work/out")"
  [ "$(wc -l <"$work/err")" = 1 ] || fail "driftelle $words says more than one line: $(cat "$work/err")"
done
# --trace and --record never land on a file of the game or of the save, nor on
# the recording being watched, nor on each other: refused before any window
# (no display is needed to see it), and nothing is touched. The game runs
# from a folder of its own, made from the build's default data.
mkdir "$work/game"
cp -r "$(dirname "$game")/../defaults/." "$work/game/"
cp "$game" "$work/game/driftelle"
printf 'my own save\r\n' >"$work/game/dat/my.dat"
cp "$work/game/dat/my.dat" "$work/save-before"
printf 'seed 1\nend 0\n' >"$work/friend.rec"
cp "$work/friend.rec" "$work/friend-before"
ln -s "$work/game/dat/my.dat" "$work/link"
ln -s "$work/game/dat/best.rec" "$work/to-best"
ln "$work/friend.rec" "$work/hard.rec"
(
  cd "$work/game" || exit 1
  for words in "--trace dat/my.dat" "--record dat/my.dat" "--trace $work/link" \
               "--trace $work/to-best" "--record dat/last.rec" "--trace 記録.txt" \
               "--trace dat/my.dat.lock" "--trace cg/my.bmp" \
               "--play $work/friend.rec --trace $work/friend.rec" \
               "--play $work/friend.rec --trace $work/hard.rec" \
               "--trace $work/both --record $work/both"; do
    # shellcheck disable=SC2086
    DISPLAY= WAYLAND_DISPLAY= ./driftelle $words >"$work/out.txt" 2>"$work/err"
    status=$?
    [ "$status" = 2 ] || fail "driftelle $words ends with status $status, not 2"
    [ "$(wc -l <"$work/err")" = 1 ] || fail "driftelle $words says: $(cat "$work/err")"
    grep -q "choose another file\|give each its own" "$work/err" ||
      fail "driftelle $words does not say why: $(cat "$work/err")"
  done
) || exit 1
cmp -s "$work/game/dat/my.dat" "$work/save-before" || fail "a refused output changed the save"
cmp -s "$work/friend.rec" "$work/friend-before" || fail "a refused output changed the recording"
for f in "$work/both" "$work/game/dat/best.rec" "$work/game/dat/last.rec" "$work/game/記録.txt" \
         "$work/game/dat/my.dat.lock"; do
  [ ! -e "$f" ] || fail "a refused start made $f"
done
echo "command line test passed"
