#!/usr/bin/env bash
# Cross-builds the engine, the document text, the window program and their test programs for
# 64-bit Windows into build-win/, and packs the portable release zip (run as root on Debian 12).
# Every library but MinGW's zlib is built from Debian's own source packages, each once per machine
# into the cache of scripts/windows/deps.sh (DEDUP_WIN_CACHE, by default
# /var/cache/dedup-windows-deps), so that a later run, from this clone or any other, rebuilds only the
# project. The test programs then run under Wine (scripts/windows/wine.sh), unless --no-tests is
# given; with CI=true a test that skips itself fails the run. BUILD_TYPE picks the project's build
# type (RelWithDebInfo unless given). Warnings in the project's code are errors.
# Usage: scripts/build_windows.sh [--no-tests | --deps-only]
set -euo pipefail
# The whole script is one block, read before it runs: an edit or checkout during a long build
# cannot change what is run midway.
{
run_tests=1 deps_only=0
case "${1:-}" in
  --no-tests) run_tests=0 ;;
  --deps-only) deps_only=1 ;;
  "") ;;
  *) echo "usage: $0 [--no-tests | --deps-only]" >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."
bash scripts/install_deps.sh --windows

export WIN_BUILD=$PWD/build-win
source scripts/windows/deps.sh
source scripts/windows/sources.sh

# from_debian NAME PACKAGE [DEPENDENCY...]: NAME built from Debian's source package PACKAGE.
from_debian() {
  local name=$1 package=$2
  shift 2
  local version src
  version=$(source_version "$package")
  [ -n "$version" ] || { echo "build_windows: no source package $package" >&2; return 1; }
  src=$(fetch_source "$package" "$version")
  build_dep "$name" "$version" "$src" "$@"
}

chain_start=$SECONDS
prepare_source_list
from_debian freetype freetype
from_debian libzip libzip
from_debian poppler poppler freetype
build_dep googletest "$(dpkg-query -W -f='${Version}' googletest)" /usr/src/googletest

# Tcl and Tk build together: Tk needs Tcl's build folder.
tcl_version=$(source_version tcl8.6)
tk_version=$(source_version tk8.6)
tcltk_src="$WIN_BUILD/src/tcltk-$tcl_version-$tk_version"
tcl_src=$(fetch_source tcl8.6 "$tcl_version")
tk_src=$(fetch_source tk8.6 "$tk_version")
mkdir -p "$tcltk_src"
ln -sfn "$tcl_src" "$tcltk_src/tcl"
ln -sfn "$tk_src" "$tcltk_src/tk"
build_dep tcltk "$tcl_version-$tk_version" "$tcltk_src"
# ICU's cross build runs Debian's ICU tools of the same version (icu-devtools).
DEP_TOOLS=icu-devtools from_debian icu icu
chain_seconds=$((SECONDS - chain_start))
echo "build_windows: dependencies ready in $chain_seconds s" \
  "(of which building: $DEPS_BUILT_SECONDS s)"

summary() {
  echo "build_windows: summary"
  printf '  %s\n' "${DEPS_SUMMARY[@]}"
  echo "  dependencies: $chain_seconds s (of which building: $DEPS_BUILT_SECONDS s)"
  [ -z "${project_seconds:-}" ] || echo "  project and release: $project_seconds s"
  if [ -f "$WIN_BUILD/project/ctest.log" ] && [ -n "${tests_seconds:-}" ]; then
    grep -E '^ *[0-9]+/[0-9]+ Test +#' "$WIN_BUILD/project/ctest.log" | sed 's/^ */  /'
    echo "  tests under Wine: $tests_seconds s"
  fi
}
if [ "$deps_only" = 1 ]; then summary; exit 0; fi

prefixes=$(IFS=';'; echo "${DEP_PREFIX[*]}")
# MinGW's own zlib is among what the libraries name in their .pc files.
pkg_dirs=/usr/$HOST/lib/pkgconfig
for p in "${DEP_PREFIX[@]}"; do pkg_dirs+=":$p/lib/pkgconfig"; done

project_start=$SECONDS
# CMake keeps what it found in its cache: a dependency rebuilt under a new key needs a fresh one.
fresh=()
if [ "$(cat "$WIN_BUILD/project/.prefixes" 2>/dev/null)" != "$prefixes" ]; then fresh=(--fresh); fi
PKG_CONFIG_LIBDIR=$pkg_dirs PKG_CONFIG_PATH= cmake "${fresh[@]}" -S . -B "$WIN_BUILD/project" \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" -DDEDUP_WERROR=ON \
  -DDEDUP_WIN_PREFIXES="$prefixes" -DCMAKE_PREFIX_PATH="$prefixes" -DDEDUP_BUILD_WINDOW=ON \
  -DDEDUP_WIN_EMULATOR="$PWD/scripts/windows/wine.sh" >/dev/null
printf '%s' "$prefixes" > "$WIN_BUILD/project/.prefixes"
nice -n 10 cmake --build "$WIN_BUILD/project" -j "$JOBS"
# The portable zip: the window program with its DLLs and script libraries.
nice -n 10 cmake --build "$WIN_BUILD/project" --target release
project_seconds=$((SECONDS - project_start))
echo "build_windows: project built in $project_seconds s"

# What a Windows user would be given: the programs, stripped, with every library linked in.
for exe in "$WIN_BUILD"/project/tests/*.exe "$WIN_BUILD"/project/dedup.exe; do
  stripped="$WIN_BUILD/project/$(basename "$exe" .exe).stripped.exe"
  $HOST-strip -o "$stripped" "$exe"
  echo "build_windows: $(basename "$exe"): $(stat -c %s "$stripped") bytes stripped"
  rm -f "$stripped"
done

status=0
if [ "$run_tests" = 1 ]; then
  tests_start=$SECONDS
  (cd "$WIN_BUILD/project" && ctest --output-on-failure --no-tests=error -j "$JOBS") 2>&1 |
    tee "$WIN_BUILD/project/ctest.log" || status=1
  tests_seconds=$((SECONDS - tests_start))
  # A test skips itself when its display or tools are missing; CI must have run them all.
  if [ "${CI:-}" = true ] && grep -qE '\*\*\*Skipped|Not Run' "$WIN_BUILD/project/ctest.log"; then
    echo "build_windows: tests were skipped, which CI does not allow" >&2
    status=1
  fi
fi
summary
exit "$status"
}
