#!/usr/bin/env bash
# Makes the portable Windows release: a folder NAME-VERSION-win64 holding the stripped program,
# every DLL that it and its DLLs import (other than Windows' own) and the Tcl/Tk script libraries
# under lib\, zipped as NAME-VERSION-win64.zip. Fails when a DLL that something in the folder
# imports is neither in the folder nor one of Windows' own.
# Then packs the same folder into a per-user installer, NAME-VERSION-win64-setup.exe (NSIS).
# Usage: release.sh EXE TCLTK_PREFIX OUT_DIR NAME VERSION [TKDND_PREFIX]
set -euo pipefail
exe=$1 tcltk=$2 out=$3 name=$4 version=$5 tkdnd=${6:-}
HOST=x86_64-w64-mingw32
base="$name-$version-win64"
stage="$out/$base"
zipfile="$out/$base.zip"

# DLLs that every Windows 10 and 11 has in System32 (ship none of these).
SYSTEM_DLLS=" advapi32.dll bcrypt.dll comctl32.dll comdlg32.dll crypt32.dll dwmapi.dll gdi32.dll
 imm32.dll kernel32.dll msimg32.dll msvcrt.dll netapi32.dll ntdll.dll ole32.dll oleaut32.dll
 rpcrt4.dll secur32.dll setupapi.dll shcore.dll shell32.dll shlwapi.dll user32.dll userenv.dll
 uxtheme.dll version.dll winmm.dll winspool.drv ws2_32.dll "

# Folders where the DLLs that the program needs are found on the build machine.
gcc_dir=$(dirname "$($HOST-gcc-posix -print-libgcc-file-name)")
SEARCH=("$tcltk/bin" "/usr/$HOST/lib" "$gcc_dir")
[ -n "$tkdnd" ] && SEARCH+=("$tkdnd/bin")

imports() {  # the DLL names that a PE file imports, in lower case
  $HOST-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | tr -d '\r'
}
SYSTEM_DLLS=" $(echo $SYSTEM_DLLS) "  # one blank between names and at both ends
is_system() { [[ $SYSTEM_DLLS == *" $1 "* ]] || [[ $1 == api-ms-win-* ]]; }
find_dll() {  # the build machine's copy of a DLL, matched without regard to case
  local d f
  for d in "${SEARCH[@]}"; do
    f=$(find "$d" -maxdepth 1 -iname "$1" -print -quit 2>/dev/null || true)
    if [ -n "$f" ]; then echo "$f"; return 0; fi
  done
  return 1
}

rm -rf "$stage" "$zipfile"
mkdir -p "$stage/lib"
$HOST-strip -o "$stage/dedup.exe" "$exe"
cp -a "$tcltk/lib/tcl8.6" "$tcltk/lib/tk8.6" "$tcltk/lib/tcl8" "$stage/lib/"
# The script libraries' own demos, the C headers' stubs and docs are of no use to a user.
rm -rf "$stage/lib/tk8.6/demos" "$stage/lib/tk8.6/images"
if [ -n "$tkdnd" ]; then
  for d in "$tkdnd"/lib/tkdnd*; do cp -a "$d" "$stage/lib/"; done
fi

# Every DLL that the program, its DLLs and the packages' DLLs import, followed to the end.
todo=("$stage/dedup.exe")
while IFS= read -r -d '' f; do todo+=("$f"); done < <(find "$stage/lib" -iname '*.dll' -print0)
while [ ${#todo[@]} -gt 0 ]; do
  pe=${todo[0]}
  todo=("${todo[@]:1}")
  for dll in $(imports "$pe"); do
    is_system "$dll" && continue
    [ -n "$(find "$stage" -maxdepth 1 -iname "$dll" -print -quit)" ] && continue
    if src=$(find_dll "$dll"); then
      cp "$src" "$stage/"
      todo+=("$stage/$(basename "$src")")
    fi
  done
done

# The check: every import of every PE file in the folder is satisfied by the folder or Windows.
missing=0
echo "release: what the program's files import:"
while IFS= read -r -d '' pe; do
  rel=${pe#"$stage/"}
  for dll in $(imports "$pe"); do
    if [ -n "$(find "$stage" -maxdepth 1 -iname "$dll" -print -quit)" ]; then
      echo "  $rel -> $dll (shipped)"
    elif is_system "$dll"; then
      echo "  $rel -> $dll (Windows)"
    else
      echo "release: $rel imports $dll, which is neither in the release nor part of Windows" >&2
      missing=1
    fi
  done
done < <(find "$stage" \( -iname '*.exe' -o -iname '*.dll' \) -print0 | sort -z)
[ "$missing" = 0 ] || exit 1

(cd "$out" && rm -f "$base.zip" && zip -qr -X "$base.zip" "$base")
echo "release: $zipfile ($(stat -c %s "$zipfile") bytes; DLLs: $(cd "$stage" && ls -- *.dll | tr '\n' ' '))"

setup="$out/$base-setup.exe"
here=$(cd "$(dirname "$0")" && pwd)
makensis -V2 -INPUTCHARSET UTF8 -DSTAGE="$stage" -DVERSION="$version" -DOUTFILE="$setup" \
  -DICON="$here/../../window/win/dedup.ico" \
  "$(dirname "$0")/installer.nsi"
echo "release: $setup ($(stat -c %s "$setup") bytes)"
