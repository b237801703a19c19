#!/usr/bin/env bash
# Cross-builds the engine, the document text, the window program and their test programs for
# 64-bit Windows into build-win/, and packs the portable release zip (run as root on Debian 12).
# Every library but MinGW's zlib is built from Debian's own source packages, each once into
# build-win/deps, so that a later run rebuilds only the project. The test programs then run under Wine
# (scripts/windows/wine.sh), unless --no-tests is given.
# Usage: scripts/build_windows.sh [--no-tests]
set -euo pipefail
run_tests=1
if [ "${1:-}" = "--no-tests" ]; then run_tests=0; fi
cd "$(dirname "$0")/.."
bash scripts/install_deps.sh --windows

export WIN_BUILD=$PWD/build-win
source scripts/windows/sources.sh
source scripts/windows/deps.sh

# from_debian NAME PACKAGE [DEPENDENCY...]: NAME built from Debian's source package PACKAGE.
from_debian() {
  local name=$1 package=$2
  shift 2
  local version
  version=$(source_version "$package")
  [ -n "$version" ] || { echo "build_windows: no source package $package" >&2; return 1; }
  build_dep "$name" "$version" "$(fetch_source "$package" "$version")" "$@"
}

chain_start=$SECONDS
prepare_source_list
from_debian icu icu
from_debian freetype freetype
from_debian libzip libzip
from_debian poppler poppler freetype
build_dep googletest "$(dpkg-query -W -f='${Version}' googletest)" /usr/src/googletest

# Tcl and Tk build together: Tk needs Tcl's build folder.
tcl_version=$(source_version tcl8.6)
tk_version=$(source_version tk8.6)
tcltk_src="$WIN_BUILD/src/tcltk-$tcl_version-$tk_version"
mkdir -p "$tcltk_src"
ln -sfn "$(fetch_source tcl8.6 "$tcl_version")" "$tcltk_src/tcl"
ln -sfn "$(fetch_source tk8.6 "$tk_version")" "$tcltk_src/tk"
build_dep tcltk "$tcl_version-$tk_version" "$tcltk_src"
echo "build_windows: dependencies ready in $((SECONDS - chain_start)) s" \
  "(of which building: $DEPS_BUILT_SECONDS s)"

prefixes=$(IFS=';'; echo "${DEP_PREFIX[*]}")
# MinGW's own zlib is among what the libraries name in their .pc files.
pkg_dirs=/usr/$HOST/lib/pkgconfig
for p in "${DEP_PREFIX[@]}"; do pkg_dirs+=":$p/lib/pkgconfig"; done

project_start=$SECONDS
# CMake keeps what it found in its cache: a dependency rebuilt under a new key needs a fresh one.
fresh=()
if [ "$(cat "$WIN_BUILD/project/.prefixes" 2>/dev/null)" != "$prefixes" ]; then fresh=(--fresh); fi
PKG_CONFIG_LIBDIR=$pkg_dirs PKG_CONFIG_PATH= cmake "${fresh[@]}" -S . -B "$WIN_BUILD/project" \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDEDUP_WIN_PREFIXES="$prefixes" -DCMAKE_PREFIX_PATH="$prefixes" -DDEDUP_BUILD_WINDOW=ON \
  -DDEDUP_WIN_EMULATOR="$PWD/scripts/windows/wine.sh" >/dev/null
printf '%s' "$prefixes" > "$WIN_BUILD/project/.prefixes"
nice -n 10 cmake --build "$WIN_BUILD/project" -j "${JOBS:-2}"
# The portable zip: the window program with its DLLs and script libraries.
nice -n 10 cmake --build "$WIN_BUILD/project" --target release
echo "build_windows: project built in $((SECONDS - project_start)) s"

# What a Windows user would be given: the programs, stripped, with every library linked in.
for exe in "$WIN_BUILD"/project/tests/*.exe "$WIN_BUILD"/project/dedup.exe; do
  stripped="$WIN_BUILD/project/$(basename "$exe" .exe).stripped.exe"
  $HOST-strip -o "$stripped" "$exe"
  echo "build_windows: $(basename "$exe"): $(stat -c %s "$stripped") bytes stripped"
  rm -f "$stripped"
done

if [ "$run_tests" = 1 ]; then
  (cd "$WIN_BUILD/project" && ctest --output-on-failure -j "${JOBS:-2}")
fi
