#!/usr/bin/env bash
# scripts/check-root on a small repository of its own: the expected entries
# pass; a stray file at the top fails and is named, tracked or not; an
# ignored build folder and files below the top do not count.
set -euo pipefail
check="$(cd "$(dirname "$0")/../.." && pwd)/scripts/check-root"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cd "$work"
git init -q .
printf '/build*/\n' >.gitignore
mkdir -p src/game build-x tests
touch CMakeLists.txt README.md src/game/tick.cpp build-x/junk tests/0
git add . && git -c user.name=t -c user.email=t@t commit -qm base

out="$("$check" "$work" 2>&1)" || fail "a tree holding only expected entries fails: $out"

echo 5071 >0
out="$("$check" "$work" 2>&1)" && fail "an untracked stray file at the top passes"
grep -qF "$work/0: not expected" <<<"$out" || fail "the stray is not named: $out"

git add 0 && git -c user.name=t -c user.email=t@t commit -qm stray
out="$("$check" "$work" 2>&1)" && fail "a committed stray file at the top passes"
grep -qF "$work/0: not expected" <<<"$out" || fail "the committed stray is not named: $out"
echo "check-root test passed"
