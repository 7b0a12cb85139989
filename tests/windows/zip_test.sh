#!/usr/bin/env bash
# The Windows zip as a player unpacks it, under Wine: into a folder whose
# name has a space and Japanese in it, the game answers --version and
# --where (the folder it was unpacked into, which it can write), and the
# replay tool plays a recording without --root, in its own temporary copy
# of defaults/, to the same trace and snapshot as the Linux tool, leaving
# the unpacked folder as it was and no temporary folder behind; and with a
# script, a root and a snapshot named in Japanese, the same files again.
#
#   tests/windows/zip_test.sh ZIP LINUX_REPLAY_TOOL
set -euo pipefail
zip="$1"
linux_replay="$2"
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -f "$zip" ] || fail "no zip at $zip"

work="$(mktemp -d "${TMPDIR:-/tmp}/driftelle-zip-test.XXXXXX")"
export WINEPREFIX="$work/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
timeout 300 wineboot --init >/dev/null 2>&1 || fail "wineboot could not make the prefix"

unpacked="$work/ゲーム フォルダ"
mkdir "$unpacked"
(cd "$unpacked" && unzip -q "$zip")
name="$(basename "$zip" -windows-x64.zip)"
top="$unpacked/$name"
[ -f "$top/driftelle.exe" ] || fail "the zip holds no $name/driftelle.exe"
sums() { (cd "$1" && find . -type f -exec md5sum {} + | LC_ALL=C sort); }
sums "$top" >"$work/before.sums"

version="${name#driftelle-}"
[ "$(timeout 60 wine "$top/driftelle.exe" --version)" = "driftelle $version" ] ||
  fail "driftelle.exe --version does not say driftelle $version"
where="$(timeout 60 wine "$top/driftelle.exe" --where)"
expected="$(timeout 60 winepath -w "$top")"
[ "$where" = "$expected" ] || fail "driftelle.exe --where says \"$where\", not the unpacked folder \"$expected\""

# A recording with a snapshot, played by both tools from a working folder.
fixture="$source_dir/tests/replay/title_animation.txt"
mkdir "$work/linux" "$work/windows"
(cd "$work/linux" && "$linux_replay" "$fixture" >trace) ||
  fail "the Linux driftelle-replay did not play $fixture"
(cd "$work/windows" && timeout 300 wine "$top/driftelle-replay.exe" "$fixture" >trace) ||
  fail "the zip's driftelle-replay.exe did not play $fixture without --root"
diff -r "$work/linux" "$work/windows" >&2 ||
  fail "the zip's driftelle-replay.exe gives another trace or snapshot than Linux's"
[ -n "$(find "$work/windows" -name '*.png')" ] || fail "the replay wrote no snapshot"

# A script, a root and a snapshot named in Japanese, each read or written
# by its Unicode name.
mkdir "$work/日本語"
sed 's/title_0\.png/タイトル.png/' "$fixture" >"$work/日本語/スクリプト.txt"
for system in linux windows; do
  mkdir -p "$work/日本語/$system/ルート"
  cp -R "$top/defaults/cg" "$top/defaults/dat" "$work/日本語/$system/ルート/"
done
(cd "$work/日本語/linux" && "$linux_replay" --root ルート/ ../スクリプト.txt >trace) ||
  fail "the Linux driftelle-replay did not take the Japanese names"
(cd "$work/日本語/windows" &&
  timeout 300 wine "$top/driftelle-replay.exe" --root ルート/ ../スクリプト.txt >trace) ||
  fail "driftelle-replay.exe did not take a script and a root named in Japanese"
diff -r "$work/日本語/linux" "$work/日本語/windows" >&2 ||
  fail "named in Japanese, the zip's driftelle-replay.exe gives another trace, snapshot or file"
[ -s "$work/日本語/windows/タイトル.png" ] || fail "driftelle-replay.exe wrote no タイトル.png"

sums "$top" >"$work/after.sums"
diff "$work/before.sums" "$work/after.sums" >&2 || fail "playing changed the unpacked folder"
left="$(find "$WINEPREFIX/drive_c" -maxdepth 5 -name 'driftelle-replay-*' 2>/dev/null || true)"
[ -z "$left" ] || fail "the replay left its temporary folder behind: $left"
echo "zip test passed: $name, unpacked into a folder named with a space and Japanese"
