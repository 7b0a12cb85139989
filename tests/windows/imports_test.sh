#!/usr/bin/env bash
# What the Windows executables need from the system they run on.
#
#   tests/windows/imports_test.sh DRIFTELLE.EXE DRIFTELLE-REPLAY.EXE
#   tests/windows/imports_test.sh GAME_DIR      (the folder holding both)
#
# Both may import Windows' own DLLs alone, those of the list below: SDL2,
# FreeType, libjpeg, libpng, zlib, the C++ runtime and winpthreads are linked
# in. Wine ships DLLs a real Windows lacks (zlib1.dll, libwinpthread-1.dll,
# SDL2.dll ...), so a run under Wine shows nothing here: the import tables do.
# driftelle.exe is a window program (the GUI subsystem: no console opens)
# with the heroine's icon, version information of the project's version and
# a manifest that declares per-monitor DPI awareness, asInvoker, UTF-8 as
# the code page and Windows 10/11; driftelle-replay.exe is a console program.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
objdump=x86_64-w64-mingw32-objdump
windres=x86_64-w64-mingw32-windres

if [ $# -eq 1 ] && [ -d "$1" ]; then
  game="$1/driftelle.exe"
  replay="$1/driftelle-replay.exe"
elif [ $# -eq 2 ]; then
  game="$1"
  replay="$2"
else
  sed -n '4,5s/^# //p' "$0" >&2
  exit 2
fi

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Every Windows 10 and 11 has these in System32. uuid and the like are
# static libraries and never appear here.
allowed="
advapi32.dll
bcrypt.dll
cfgmgr32.dll
comctl32.dll
comdlg32.dll
crypt32.dll
dinput8.dll
dwmapi.dll
gdi32.dll
hid.dll
imm32.dll
kernel32.dll
msvcrt.dll
ntdll.dll
ole32.dll
oleaut32.dll
powrprof.dll
rpcrt4.dll
setupapi.dll
shell32.dll
shlwapi.dll
ucrtbase.dll
user32.dll
userenv.dll
uxtheme.dll
version.dll
winmm.dll
ws2_32.dll
xinput1_4.dll
"

version="$(sed -n 's/^project(Driftelle VERSION \([0-9][0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")"
[ -n "$version" ] || { echo "no project(Driftelle VERSION ...) in $root/CMakeLists.txt" >&2; exit 2; }
IFS=. read -r v_major v_minor v_patch <<<"$version"

# The DLLs an executable imports, in lower case, one a line: the import
# table and the delay-load table.
imports_of() {
  "$objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p' | tr 'A-Z' 'a-z' | sort -u
}

# The subsystem's number: 2 a window program, 3 a console program.
subsystem_of() {
  "$objdump" -p "$1" | awk '$1 == "Subsystem" {print $2 + 0; exit}'
}

check_imports() {
  local exe="$1" dll count=0
  while IFS= read -r dll; do
    [ -n "$dll" ] || continue
    count=$((count + 1))
    case "$dll" in
      api-ms-win-crt-*.dll) continue ;;  # the UCRT's API sets
    esac
    if ! grep -qxF "$dll" <<<"$allowed"; then
      fail "$(basename "$exe") imports $dll, which is not one of Windows' own DLLs"
    fi
  done < <(imports_of "$exe")
  # An executable that imports nothing was not read at all.
  [ "$count" -gt 0 ] || fail "$(basename "$exe"): no imported DLLs found"
  echo "$(basename "$exe") imports: $(imports_of "$exe" | tr '\n' ' ')"
}

for exe in "$game" "$replay"; do
  [ -f "$exe" ] || { echo "no such file: $exe" >&2; exit 2; }
  "$objdump" -f "$exe" | grep -q 'file format pei-x86-64' ||
    fail "$(basename "$exe") is not a 64-bit Windows executable"
  check_imports "$exe"
done

[ "$(subsystem_of "$game")" = 2 ] ||
  fail "$(basename "$game") is not a window program (subsystem $(subsystem_of "$game"), want 2, Windows GUI)"
[ "$(subsystem_of "$replay")" = 3 ] ||
  fail "$(basename "$replay") is not a console program (subsystem $(subsystem_of "$replay"), want 3, Windows CUI)"

# The resources of driftelle.exe, as windres reads them back from the file.
resources="$("$windres" -J coff -O rc -i "$game" 2>&1)" ||
  { fail "windres cannot read the resources of $(basename "$game"): $resources"; resources=""; }
has() { grep -qF -- "$1" <<<"$resources"; }

has '/* Type: group icon' || fail "$(basename "$game") has no icon"
# The icon holds the large picture Explorer shows (256 pixels, stored as a
# PNG) and the small one of the title bar.
has '0x474e5089' || fail "$(basename "$game"): its icon has no 256-pixel picture"

has 'RT_MANIFEST' || fail "$(basename "$game") has no manifest"
for want in \
  '<requestedExecutionLevel level=""asInvoker""' \
  '>true/pm</dpiAware>' \
  '>PerMonitorV2' \
  '<activeCodePage xmlns=""http://schemas.microsoft.com/SMI/2019/WindowsSettings"">UTF-8</activeCodePage>' \
  '<supportedOS Id=""{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}""/>'; do
  has "$want" || fail "$(basename "$game"): its manifest lacks $want"
done

has 'VERSIONINFO' || fail "$(basename "$game") has no version information"
has " FILEVERSION $v_major, $v_minor, $v_patch, 0" ||
  fail "$(basename "$game"): its file version is not $version"
has "VALUE \"ProductVersion\", \"$version\"" ||
  fail "$(basename "$game"): its product version is not $version"
has 'VALUE "OriginalFilename", "driftelle.exe"' ||
  fail "$(basename "$game"): its version information does not name driftelle.exe"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "ok: Windows' own DLLs only; $(basename "$game") a window program with icon, manifest and version $version; $(basename "$replay") a console program"
