#!/usr/bin/env bash
# The Windows installer, silent, on a new Wine prefix: /S installs for the current user only
# (program, DLLs, script libraries, Start-menu entry, uninstall entry in HKCU); the uninstaller's /S
# then removes all of it again.
# Usage: installer_wine.sh SETUP.exe BUILD_FOLDER. Exit 77: skipped.
set -euo pipefail
SETUP=$1
BUILD=$2
command -v /usr/lib/wine/wine64 >/dev/null || { echo "skip: wine64 missing"; exit 77; }
[ -f "$SETUP" ] || { echo "FAIL: no installer at $SETUP (build the target release first)" >&2; exit 1; }
source "$(dirname "${BASH_SOURCE[0]}")/helpers.sh"

mkdir -p "$BUILD"
BUILD=$(cd "$BUILD" && pwd)
export WINEPREFIX="$BUILD/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
rm -rf "$WINEPREFIX"
if [ ! -d "$BUILD/locale/zh_CN.UTF-8" ]; then
  mkdir -p "$BUILD/locale"
  localedef -i zh_CN -f UTF-8 "$BUILD/locale/zh_CN.UTF-8"
fi
export LOCPATH="$BUILD/locale" LC_ALL=zh_CN.UTF-8
wine=/usr/lib/wine/wine64
$wine wineboot --init >/dev/null 2>&1
/usr/lib/wine/wineserver -w
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT

user_dir=$(find "$WINEPREFIX/drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -1)
inst="$user_dir/AppData/Local/Programs/XiuheDocumentDedup"
menu="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/岫禾文档批量去重工具.lnk"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\XiuheDocumentDedup'

$wine "$SETUP" /S
/usr/lib/wine/wineserver -w
[ -f "$inst/dedup.exe" ] || fail "no program in $inst: $(ls -R "$user_dir/AppData/Local" 2>&1 | head -20)"
[ -f "$inst/tcl86.dll" ] && [ -f "$inst/tk86.dll" ] || fail "DLLs missing: $(ls "$inst")"
[ -f "$inst/lib/tcl8.6/init.tcl" ] && [ -f "$inst/lib/tk8.6/tk.tcl" ] || fail "script libraries missing"
[ -f "$inst/uninstall.exe" ] || fail "no uninstaller"
[ -f "$menu" ] || fail "no Start-menu entry: $(ls "$(dirname "$menu")" 2>&1)"
$wine reg query "$key" /v DisplayVersion 2>/dev/null | tr -d '\r' | grep -q 'DisplayVersion' ||
  fail "no uninstall entry in HKCU"
# Per user: nothing under Program Files or the machine's Start menu.
[ -z "$(find "$WINEPREFIX/drive_c/Program Files" -iname dedup.exe 2>/dev/null)" ] ||
  fail "installed for all users"

$wine "$inst/uninstall.exe" /S
/usr/lib/wine/wineserver -w
for _ in $(seq 50); do [ -e "$inst" ] || break; sleep 0.2; done
[ ! -e "$inst/dedup.exe" ] && [ ! -e "$inst/lib" ] || fail "the uninstaller left files: $(ls -R "$inst")"
[ ! -e "$inst" ] || fail "the uninstaller left the folder: $(ls -A "$inst")"
[ ! -e "$menu" ] || fail "the uninstaller left the Start-menu entry"
if $wine reg query "$key" >/dev/null 2>&1; then fail "the uninstaller left the uninstall entry"; fi
echo "installer under Wine: ok"
