# The cache of cross-built dependencies. Sourced by build_windows.sh after sources.sh.
#
# Each dependency is built by its recipe, scripts/windows/recipes/NAME.sh (with the files in
# recipes/NAME/ when it has any), into its own folder build-win/deps/NAME-VERSION-HASH, where HASH
# covers the recipe and its files, the folders of the dependencies it builds on and the compiler's
# version: a later run finds that folder complete and builds nothing.
# DEDUP_WIN_SHARED_DEPS may name another worktree's build-win/deps: a complete folder of the same
# name there is used as it stands (read only; nothing there is built or removed).

HOST=x86_64-w64-mingw32
JOBS=${JOBS:-2}
RECIPES="$PWD/scripts/windows/recipes"
TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake"
COMPILER_ID=$(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix 2>/dev/null || echo unknown)
declare -A DEP_PREFIX=()
DEPS_BUILT_SECONDS=0

# build_dep NAME VERSION SOURCE_DIR [DEPENDENCY...]: builds NAME unless its folder is complete, and
# records its install prefix in DEP_PREFIX[NAME].
build_dep() {
  local name=$1 version=$2 src=$3
  shift 3
  local inputs=("$RECIPES/$name.sh" "$PWD/scripts/windows/recipe_env.sh" "$TOOLCHAIN_FILE")
  [ -d "$RECIPES/$name" ] && mapfile -t -O 3 inputs < <(find "$RECIPES/$name" -type f | sort)
  local key_input="$COMPILER_ID $(sha256sum "${inputs[@]}" | cut -d' ' -f1 | tr '\n' ' ')"
  local dep
  for dep in "$@"; do key_input+=" $dep=${DEP_PREFIX[$dep]}"; done
  local hash
  hash=$(printf '%s' "$key_input" | sha256sum | cut -c1-10)
  local shared="${DEDUP_WIN_SHARED_DEPS:-}/$name-$version-$hash"
  if [ -n "${DEDUP_WIN_SHARED_DEPS:-}" ] && [ -f "$shared/.complete" ]; then
    DEP_PREFIX[$name]=$shared
    echo "build_windows: $name $version (shared, $shared)"
    return 0
  fi
  local prefix="$WIN_BUILD/deps/$name-$version-$hash"
  DEP_PREFIX[$name]=$prefix
  # Builds of other versions or recipes are never used again.
  local other
  for other in "$WIN_BUILD/deps/$name"-*; do
    if [ -d "$other" ] && [ "$other" != "$prefix" ]; then rm -rf "$other"; fi
  done
  if [ -f "$prefix/.complete" ]; then
    echo "build_windows: $name $version (cached, built in $(cat "$prefix/.complete") s)"
    return 0
  fi
  echo "build_windows: building $name $version ..."
  local work="$WIN_BUILD/work/$name"
  local log="$WIN_BUILD/logs/$name.log"
  rm -rf "$work" "$prefix"
  mkdir -p "$work" "$prefix" "$WIN_BUILD/logs"
  local env_deps=()
  for dep in "$@"; do env_deps+=("DEP_${dep^^}=${DEP_PREFIX[$dep]}"); done
  local start=$SECONDS
  if ! env SRC="$src" WORK="$work" PREFIX="$prefix" HOST="$HOST" JOBS="$JOBS" \
      TOOLCHAIN_FILE="$TOOLCHAIN_FILE" VERSION="$version" RECIPE_FILES="$RECIPES/$name" \
      "${env_deps[@]}" \
      nice -n 10 bash -c 'set -euo pipefail; source "$1"; source "$2"' _ \
      "$PWD/scripts/windows/recipe_env.sh" "$RECIPES/$name.sh" > "$log" 2>&1; then
    echo "build_windows: $name failed; the end of $log:" >&2
    tail -n 40 "$log" >&2
    return 1
  fi
  local took=$((SECONDS - start))
  DEPS_BUILT_SECONDS=$((DEPS_BUILT_SECONDS + took))
  rm -rf "$work"
  echo "$took" > "$prefix/.complete"
  echo "build_windows: $name $version built in $took s ($(du -sh "$prefix" | cut -f1))"
}
