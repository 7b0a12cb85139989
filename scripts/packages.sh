# Debian packages the build, the game and the tests need; sourced by
# scripts/run, scripts/test and scripts/package.
DRIFTELLE_PACKAGES_RUN="cmake g++ make pkg-config libsdl2-dev libx11-dev libxext-dev libxrender-dev libfreetype-dev
  libfontconfig-dev fonts-ipafont-gothic libjpeg-dev libpng-dev libgtest-dev"
DRIFTELLE_PACKAGES_TEST="$DRIFTELLE_PACKAGES_RUN libx11-dev xvfb xauth xdotool x11-utils
  imagemagick desktop-file-utils appstream clang libclang-rt-14-dev fonts-noto-cjk
  fonts-vlgothic fonts-takao-gothic xfonts-base openbox g++-mingw-w64-x86-64-posix"
# Cross-building for Windows: the libraries from Debian's source packages
# (scripts/windows-deps), then the game; Wine runs its tests.
DRIFTELLE_PACKAGES_WINDOWS_DEPS="gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix
  binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev cmake ninja-build pkg-config nasm dpkg-dev
  xz-utils debian-archive-keyring debian-keyring"
DRIFTELLE_PACKAGES_WINDOWS="$DRIFTELLE_PACKAGES_WINDOWS_DEPS wine wine64"
# Building for the web with Debian's Emscripten: the libraries from Debian's
# source packages (scripts/web-deps), then the game and its replay tool,
# which node runs (scripts/test-web).
DRIFTELLE_PACKAGES_WEB_DEPS="emscripten nodejs cmake ninja-build pkg-config dpkg-dev xz-utils
  debian-archive-keyring debian-keyring"
DRIFTELLE_PACKAGES_WEB="$DRIFTELLE_PACKAGES_WEB_DEPS fonts-ipafont-gothic"
# The web page (scripts/package-web): the font's subset made with fontTools,
# the zip; its test drives Debian's Chromium with puppeteer-core from npm
# (node's own npm, or Debian's where node has none).
DRIFTELLE_PACKAGES_WEB_PAGE_BUILD="$DRIFTELLE_PACKAGES_WEB python3-fonttools zip"
DRIFTELLE_PACKAGES_WEB_PAGE="$DRIFTELLE_PACKAGES_WEB_PAGE_BUILD chromium python3"
# Building the Debian package and trying it as a player would.
DRIFTELLE_PACKAGES_PACKAGE="$DRIFTELLE_PACKAGES_TEST debhelper dpkg-dev fakeroot lintian
  man-db util-linux"

# Installs what is missing: with apt-get when root, otherwise prints the one
# command to run and stops.
ensure_packages() {
  local missing=()
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
  else
    echo "Driftelle needs these Debian packages. Run:"
    echo "  sudo apt-get install ${missing[*]}"
    exit 1
  fi
}
