#!/usr/bin/env bash
# Runs a Windows program under Wine as the Windows tests expect: the build's own Wine prefix (never
# the user's), no Wine debug output, and a Chinese locale, so that the ANSI code page is 936 as on
# a Chinese Windows and any path that slips through a narrow (code page) call is caught. Drive T:
# is a folder of the build's own, for tests that need a whole drive (DEDUP_TEST_DRIVE).
# Usage: scripts/windows/wine.sh PROGRAM.exe [ARGS...]
set -euo pipefail
build=$(cd "$(dirname "$0")/../.." && pwd)/build-win
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
# No installer dialogs for Wine's .NET and HTML engines, which nothing here uses.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export DEDUP_TEST_DRIVE=T:

# Made once, by whichever of the programs started at once comes first.
mkdir -p "$build"
exec 9>"$build/.wine-setup.lock"
flock 9
# Wine takes file names to and from UTF-8 only in a locale the C library knows: a private build of
# zh_CN.UTF-8 (from Debian's locales package) leaves the machine's own locales as they are.
if [ ! -d "$build/locale/zh_CN.UTF-8" ]; then
  mkdir -p "$build/locale"
  localedef -i zh_CN -f UTF-8 "$build/locale/zh_CN.UTF-8"
fi
if [ ! -d "$WINEPREFIX/dosdevices" ]; then
  # The first start makes the prefix (about 20 seconds); later ones take about a second.
  mkdir -p "$WINEPREFIX"
  /usr/lib/wine/wine64 wineboot --init
  /usr/lib/wine/wineserver -w
fi
mkdir -p "$build/test-drive"
ln -sfn "$build/test-drive" "$WINEPREFIX/dosdevices/t:"
flock -u 9
exec 9>&-


exec env LOCPATH="$build/locale" LC_ALL=zh_CN.UTF-8 /usr/lib/wine/wine64 "$@"
