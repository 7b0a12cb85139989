#!/usr/bin/env bash
# The web page in Debian's Chromium (tests/web/page_test.mjs), packed by
# scripts/package-web and served from 127.0.0.1:
#
#   tests/web/page_test.sh              builds the web build first
#                                       (scripts/test-web --build-only)
#   tests/web/page_test.sh --no-build   packs the web build already there
#
# puppeteer-core, at the version tests/web/package-lock.json pins, is
# installed with npm ci into build-web/page-test/ (no browser of its own is
# downloaded: the test drives /usr/bin/chromium). The Linux side of the
# trace's check is build-web-host/'s driftelle-replay. Its last line is
# "N passed, N failed".
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
cd "$root"
. scripts/packages.sh

case "${1:-}" in
  --no-build) pack=(scripts/package-web --no-build) ;;
  "") pack=(scripts/package-web) ;;
  *) echo "usage: tests/web/page_test.sh [--no-build]" >&2; exit 2 ;;
esac
die() { echo "page_test: $*" >&2; exit 1; }

# shellcheck disable=SC2086 # the list is split into package names
ensure_packages $DRIFTELLE_PACKAGES_WEB_PAGE
# Node's own packages carry npm; Debian's nodejs leaves it to its npm.
command -v npm >/dev/null || ensure_packages npm

zip="$("${pack[@]}" | tail -n 1)"
[ -f "$zip" ] || die "scripts/package-web made no zip"
build="$(dirname "$zip")"
page="$build/page"
replay="$root/build-web-host/game/driftelle-replay"
[ -x "$replay" ] || die "no $replay: the native build of scripts/test-web is not there"

. "$here/puppeteer.sh"
modules="$build/page-test"
install_puppeteer "$modules"

DRIFTELLE_PAGE="$page" DRIFTELLE_REPLAY="$replay" DRIFTELLE_NODE_MODULES="$modules/node_modules" \
  node "$here/page_test.mjs"
