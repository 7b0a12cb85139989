#!/usr/bin/env bash
# Installs the built game into a scratch prefix, checks what was laid down,
# plays it from there in an X window under Xvfb, installs again over it and
# uninstalls, checking that the player's save survives both.
#   install_test.sh CMAKE BUILD_DIR SEND_CLOSE
set -euo pipefail
cmake="$1"
build="$(realpath "$2")"
send_close="$(realpath "$3")"
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
. "$source_dir/tests/window/game_window.sh"
in_own_x_server "$0" "$@"

id=org.driftelle.Driftelle
sizes=(16 24 32 48 64 128 256)
work="$(mktemp -d)"
pid=""
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
# A space in the prefix, as in a home folder that has one.
prefix="$work/the prefix"
game="$prefix/lib/driftelle"
# What an install lays down: the generator's output, not the build's played
# game folder.
defaults="$build/defaults"

files_in() { (cd "$1" && find . \( -type f -o -type l \) -printf '%P\n' | LC_ALL=C sort); }
install_game() {
  "$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" ||
    { cat "$work/install.log" >&2; fail "cmake --install failed"; }
}

# Things of others in the shared folders, which uninstalling must leave.
mkdir -p "$prefix/bin" "$prefix/share/applications"
echo other >"$prefix/bin/other-game"
echo other >"$prefix/share/applications/other.desktop"

# scripts/install takes --help for help, not for a prefix named so.
# Into a file first: grep -q ends at the first match, and the pipe's
# SIGPIPE would fail the test under pipefail.
(cd "$work" && "$source_dir/scripts/install" --help) >"$work/install-help"
grep -q '^usage: scripts/install \[PREFIX\]' "$work/install-help" ||
  fail "scripts/install --help does not print its usage"
[ ! -e "$work/--help" ] || fail "scripts/install --help made a folder"

install_game

# --- What was laid down -------------------------------------------------
{
  echo bin/driftelle
  echo bin/other-game
  (cd "$defaults" && find cg -type f; find dat -name '*.wav') | sed 's|^|lib/driftelle/|'
  echo lib/driftelle/.install-manifest
  echo lib/driftelle/dat/my.dat
  echo lib/driftelle/dat/name.dat
  echo lib/driftelle/driftelle
  echo share/applications/other.desktop
  echo "share/applications/$id.desktop"
  for s in "${sizes[@]}"; do echo "share/icons/hicolor/${s}x${s}/apps/$id.png"; done
  echo "share/metainfo/$id.metainfo.xml"
} | LC_ALL=C sort >"$work/expected"
files_in "$prefix" >"$work/installed"
diff "$work/expected" "$work/installed" >&2 || fail "installed files differ from the expected list (< expected, > installed)"

[ "$(readlink "$prefix/bin/driftelle")" = ../lib/driftelle/driftelle ] ||
  fail "bin/driftelle links to '$(readlink "$prefix/bin/driftelle")'"
[ -x "$game/driftelle" ] || fail "the installed game is not executable"
for f in $(cd "$defaults" && find cg dat -type f); do
  cmp -s "$defaults/$f" "$game/$f" || fail "$f differs from the game's default"
done
[ "$(tr -d '\r' <"$game/dat/my.dat" | sed -n 19p)" = 0 ] ||
  fail "the fresh install's dat/my.dat is not the default save with no runs"
for f in "$game" "$game/dat" "$game/dat/my.dat"; do
  # Owned by the installing user and writable by its owner; as root, -w
  # alone would hold for anything.
  [ -n "$(find "$f" -maxdepth 0 -user "$(id -u)" -perm -u+w)" ] ||
    fail "$f is not the user's to write, so the game could not save"
done
# The manifest names everything but the save and itself.
grep -vx 'lib/driftelle/dat/my.dat\|lib/driftelle/.install-manifest\|bin/other-game\|share/applications/other.desktop' \
  "$work/installed" | diff - "$game/.install-manifest" >&2 || fail "the manifest is not the list of installed files"

# --- Desktop entry and metadata -------------------------------------------
desktop="$prefix/share/applications/$id.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects the desktop entry"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" ||
  fail "appstreamcli rejects the metainfo"
# Absolute, so the menu starts the game when PREFIX/bin is not on PATH;
# quoted for the space in the prefix.
# The Fullscreen action is a menu entry of its own and needs the same.
[ "$(grep ^Exec= "$desktop")" = "Exec=\"$prefix/bin/driftelle\"
Exec=\"$prefix/bin/driftelle\" --fullscreen" ] ||
  fail "the desktop entry and its Fullscreen action do not start $prefix/bin/driftelle: $(grep ^Exec= "$desktop")"
grep -qx "Icon=$id" "$desktop" || fail "the desktop entry does not name the icon $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" \
  "$prefix/share/metainfo/$id.metainfo.xml" || fail "the metainfo does not launch $id.desktop"

# --- Icons: the sprite enlarged pixel for pixel, black made transparent -----
# ImageMagick draws the same picture: the largest whole factor, centred; a
# canvas smaller than the sprite is cut around the middle of her visible
# pixels.
sprite="$defaults/cg/my.bmp"
read -r sw sh <<<"$(identify -format '%w %h' "$sprite")"
read -r vw vh vx vy <<<"$(convert "$sprite" -transparent black -format '%@' info: | tr 'x+' '  ')"
cut_start() {  # cut_start CANVAS SIDE VISIBLE_START VISIBLE_LENGTH
  local start=$(($3 + ($4 - $1) / 2))
  ((start < 0)) && start=0
  ((start > $2 - $1)) && start=$(($2 - $1))
  echo "$start"
}
for s in "${sizes[@]}"; do
  icon="$prefix/share/icons/hicolor/${s}x${s}/apps/$id.png"
  [ "$(identify -format '%w %h %[channels]' "$icon")" = "$s $s srgba" ] ||
    fail "icon ${s}x${s} is $(identify -format '%w %h %[channels]' "$icon")"
  factor=$((s / sw < s / sh ? s / sw : s / sh))
  if ((factor >= 1)); then
    convert "$sprite" -transparent black -filter point -resize "$((sw * factor))x$((sh * factor))" \
      -background none -gravity center -extent "${s}x${s}" "PNG32:$work/want.png"
  else
    cx="$(cut_start "$s" "$sw" "$vx" "$vw")"
    cy="$(cut_start "$s" "$sh" "$vy" "$vh")"
    convert "$sprite" -transparent black -crop "${s}x${s}+$cx+$cy" +repage "PNG32:$work/want.png"
  fi
  differ="$(compare -metric AE "$icon" "$work/want.png" null: 2>&1 || true)"
  [ "$differ" = 0 ] || fail "icon ${s}x${s} differs from the enlarged sprite in $differ pixels"
done
[ "$(convert "$prefix/share/icons/hicolor/256x256/apps/$id.png" -format '%[fx:p{0,0}.a]' info:)" = 0 ] ||
  fail "the icon's corner is not transparent"

# --- Playing the installed game ------------------------------------------
runs_before="$(tr -d '\r' <"$game/dat/my.dat" | sed -n 19p)"
cd /
SDL_AUDIODRIVER=dummy "$prefix/bin/driftelle" &
pid=$!
win="$(wait_for_game_window)"
# The desktop entry's StartupWMClass ties the window to the menu entry.
wm_class="$(grep '^StartupWMClass=' "$desktop" | cut -d= -f2)"
xprop -id "$win" WM_CLASS | grep -q "\"$wm_class\"" ||
  fail "window class $(xprop -id "$win" WM_CLASS) does not match StartupWMClass=$wm_class"
# The window's own icon for task bars: the 48 px menu icon.
xprop -id "$win" -notype 32c _NET_WM_ICON | grep -q '^_NET_WM_ICON = 48, 48,' ||
  fail "the window has no 48 x 48 icon: $(xprop -id "$win" _NET_WM_ICON | head -c 100)"
sleep 0.5
xdotool windowfocus --sync "$win" 2>/dev/null || true
xdotool key --window "$win" Return  # one run started, counted in the save
sleep 1
close_game_window "$send_close" "$win" "$pid"
pid=""

[ "$(tr -d '\r' <"$game/dat/my.dat" | sed -n 19p)" = $((runs_before + 1)) ] ||
  fail "the installed dat/my.dat does not count the run"
[ -f "$game/記録.txt" ] || fail "no record file beside the installed game"
iconv -f CP932 -t UTF-8 "$game/記録.txt" | tr -d '\r' | grep -qx "恋落下回数：$((runs_before + 1))回" ||
  fail "the record file does not hold the run count"

# --- Installing again keeps the player's data ---------------------------
# A changed name list, and a lost picture that the install puts back.
{ printf 'mine\r\n'; cat "$game/dat/name.dat"; } >"$work/name.dat"
cp "$work/name.dat" "$game/dat/name.dat"
cp "$game/dat/my.dat" "$work/my.dat"
cp "$game/記録.txt" "$work/record.txt"
rm "$game/cg/e1.bmp"
install_game
cmp -s "$work/my.dat" "$game/dat/my.dat" || fail "installing again changed dat/my.dat"
cmp -s "$work/name.dat" "$game/dat/name.dat" || fail "installing again changed dat/name.dat"
cmp -s "$work/record.txt" "$game/記録.txt" || fail "installing again changed 記録.txt"
cmp -s "$defaults/cg/e1.bmp" "$game/cg/e1.bmp" || fail "installing again did not put back cg/e1.bmp"
# The game played is kept as dat/last.rec, and its run, the first to
# score, as dat/best.rec.
{
  cat "$work/installed"
  printf 'lib/driftelle/%s\n' 記録.txt dat/my.dat.lock dat/last.rec dat/best.rec
} |
  LC_ALL=C sort >"$work/expected"
files_in "$prefix" | diff "$work/expected" - >&2 || fail "installing again changed the list of files"

# --- Uninstalling leaves the save, and --purge takes it too ---------------
"$source_dir/scripts/uninstall" "$prefix" >"$work/uninstall.log" || fail "uninstall failed"
printf '%s\n' bin/other-game lib/driftelle/dat/my.dat lib/driftelle/記録.txt \
  lib/driftelle/dat/last.rec lib/driftelle/dat/best.rec share/applications/other.desktop |
  LC_ALL=C sort >"$work/expected"
files_in "$prefix" | diff "$work/expected" - >&2 || fail "uninstall left other files than the save"
cmp -s "$work/my.dat" "$game/dat/my.dat" || fail "uninstall changed dat/my.dat"
cmp -s "$work/record.txt" "$game/記録.txt" || fail "uninstall changed 記録.txt"

"$source_dir/scripts/uninstall" --purge "$prefix" >"$work/purge.log" || fail "uninstall --purge failed"
printf '%s\n' bin/other-game share/applications/other.desktop >"$work/expected"
files_in "$prefix" | diff "$work/expected" - >&2 || fail "uninstall --purge left the save"
[ ! -e "$game" ] || fail "uninstall --purge left the folder $game"
echo "install test passed"
