# The identity check of a second system's replay tool against Linux's:
# every replay script played by both, each on a fresh copy of the same
# default data with the fixture's .root laid over it, must give the same
# exit status, trace (the root's path written as <root>/), snapshot files
# and every file the run wrote or changed, byte for byte. Sourced by
# scripts/test-windows and scripts/test-web. The caller sets
#
#   work      a fresh folder for the runs: $work/linux/NAME/, $work/$other/NAME/
#   defaults  the default data (cg/ and dat/) that every root starts from
#   other     the second system's name (windows, web)
#
# and defines say (its messages) and replay SYSTEM ARGUMENT..., which runs
# the replay tool of SYSTEM (linux or $other) with the arguments in the
# working folder.

# play SYSTEM NAME SCRIPT [OVERLAY]: the replay script SCRIPT by SYSTEM's
# replay tool, into $work/SYSTEM/NAME/{root,work} with the status in status:
# the root is the default data with the folder OVERLAY laid over it.
play() {
  local system="$1" name="$2" script="$3" overlay="${4:-}" dir="$work/$1/$2"
  mkdir -p "$dir/root" "$dir/work"
  cp -R "$defaults/cg" "$defaults/dat" "$dir/root/"
  if [ -n "$overlay" ]; then
    cp -R "$overlay/." "$dir/root/"
  fi
  local status=0
  (cd "$dir/work" && replay "$system" --root "$dir/root/" "$script" \
    >"$dir/trace" 2>"$dir/stderr") || status=$?
  echo "$status" >"$dir/status"
  # Each run's own root's path, as the fixtures' records write it.
  sed -i "s|$dir/root/|<root>/|g" "$dir/trace" "$dir/stderr"
}

# same_bytes NAME SCRIPT [OVERLAY]: SCRIPT played by Linux's tool and
# $other's must give the same exit status, trace, snapshots and files; a
# difference is told and counted in `failures`.
failures=0
same_bytes() {
  local name="$1"
  play linux "$@"
  play "$other" "$@"
  local l="$work/linux/$name" w="$work/$other/$name" differs=""
  cmp -s "$l/status" "$w/status" || differs+=" exit status ($(cat "$l/status") / $(cat "$w/status"))"
  cmp -s "$l/trace" "$w/trace" || differs+=" trace"
  # Snapshots land in the working folder, every other write in the root.
  diff -r "$l/work" "$w/work" >/dev/null || differs+=" snapshots"
  diff -r "$l/root" "$w/root" >/dev/null || differs+=" files"
  if [ -n "$differs" ]; then
    failures=$((failures + 1))
    say "  $name differs:$differs"
    diff "$l/trace" "$w/trace" | head -5 | sed 's/^/    /' || true
    diff -r "$l/work" "$w/work" | head -3 | sed 's/^/    /' || true
    diff -r "$l/root" "$w/root" | head -3 | sed 's/^/    /' || true
  else
    local lines shots
    lines=$(wc -l <"$l/trace")
    shots=$(find "$l/work" -type f | wc -l)
    say "  $name: the same ($lines trace lines, $shots snapshots, exit $(cat "$l/status"))"
  fi
}

# same_bytes_for_fixtures TESTS: same_bytes for every fixture of the folder
# TESTS (tests/replay/), with its .root; `count` is how many.
same_bytes_for_fixtures() {
  local script name overlay
  count=0
  for script in "$1"/*.txt; do
    name="$(basename "$script" .txt)"
    count=$((count + 1))
    overlay=""
    [ -d "$1/$name.root" ] && overlay="$1/$name.root"
    same_bytes "$name" "$script" ${overlay:+"$overlay"}
  done
}
