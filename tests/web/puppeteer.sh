# The pinned browser driver, sourced by the scripts that drive the page in
# Chromium: puppeteer-core at the version tests/web/package-lock.json pins,
# installed with npm ci into MODULES (no browser of its own is downloaded;
# /usr/bin/chromium is driven), and again only when the pins change.
#   install_puppeteer MODULES
install_puppeteer() {
  local modules="$1" pins
  pins="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
  mkdir -p "$modules"
  if ! cmp -s "$pins/package-lock.json" "$modules/package-lock.json" ||
     [ ! -d "$modules/node_modules/puppeteer-core" ]; then
    cp "$pins/package.json" "$pins/package-lock.json" "$modules/"
    (cd "$modules" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --ignore-scripts --no-audit --no-fund >&2)
  fi
}
