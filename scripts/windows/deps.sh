# The cache of cross-built dependencies. Sourced by build_windows.sh before sources.sh.
#
# Each dependency is built by its recipe, scripts/windows/recipes/NAME.sh (with the files in
# recipes/NAME/ when it has any), into its own folder WIN_CACHE/deps/NAME-VERSION-HASH, where HASH
# covers the recipe and its files, the folders of the dependencies it builds on, and the versions of
# the cross compiler, MinGW's runtime and zlib and of any Debian tool the recipe runs: a build whose
# inputs changed gets a new folder, so no stale entry can be used. The cache is machine-wide
# (DEDUP_WIN_CACHE, by default /var/cache/dedup-windows-deps), so every clone and worktree of the
# project on this machine shares it, and CI builds the chain once per machine, not once per clone.
#
# A recipe installs into a staging folder (DESTDIR) with the entry's final path as its prefix; the
# staged tree is renamed into place once the recipe has succeeded. An entry folder therefore exists
# only complete; a failed or interrupted build leaves at most a staging folder, which is never read.

HOST=x86_64-w64-mingw32
JOBS=${JOBS:-2}
WIN_CACHE=${DEDUP_WIN_CACHE:-/var/cache/dedup-windows-deps}
RECIPES="$PWD/scripts/windows/recipes"
TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake"
# An entry unused for this many days is removed when another of the same name is built.
CACHE_KEEP_DAYS=30
declare -A DEP_PREFIX=()
DEPS_BUILT_SECONDS=0
DEPS_SUMMARY=()

# Versions of the installed Debian packages named, one "name=version" a word.
package_versions() {
  local p
  for p in "$@"; do printf '%s=%s ' "$p" "$(dpkg-query -W -f='${Version}' "$p" 2>/dev/null)"; done
}
TOOLCHAIN_ID=$(package_versions g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix \
  mingw-w64-x86-64-dev binutils-mingw-w64-x86-64 libz-mingw-w64-dev)

# build_dep NAME VERSION SOURCE_DIR [DEPENDENCY...]: builds NAME unless its entry exists, and
# records its install prefix in DEP_PREFIX[NAME]. DEP_TOOLS may name Debian packages whose programs
# the recipe runs; their versions join the key.
build_dep() {
  local name=$1 version=$2 src=$3
  shift 3
  local inputs=("$RECIPES/$name.sh" "$PWD/scripts/windows/recipe_env.sh" "$TOOLCHAIN_FILE")
  [ -d "$RECIPES/$name" ] && mapfile -t -O 3 inputs < <(find "$RECIPES/$name" -type f | sort)
  local key_input
  key_input="$TOOLCHAIN_ID $(package_versions ${DEP_TOOLS:-})"
  key_input+=" $(sha256sum "${inputs[@]}" | cut -d' ' -f1 | tr '\n' ' ')"
  local dep
  for dep in "$@"; do key_input+=" $dep=${DEP_PREFIX[$dep]}"; done
  local hash
  hash=$(printf '%s' "$key_input" | sha256sum | cut -c1-10)
  local prefix="$WIN_CACHE/deps/$name-$version-$hash"
  DEP_PREFIX[$name]=$prefix
  mkdir -p "$WIN_CACHE/deps"

  # One build of an entry at a time on this machine; whoever waited finds it done.
  local lock_fd
  exec {lock_fd}>"$prefix.lock"
  flock "$lock_fd"
  if [ -f "$prefix/.complete" ]; then
    touch "$prefix/.complete"  # in use: not one to remove
    flock -u "$lock_fd"
    exec {lock_fd}>&-
    local took
    took=$(head -n1 "$prefix/.complete")
    echo "build_windows: $name $version (cached in $prefix, built in $took s)"
    DEPS_SUMMARY+=("$(printf '%-10s %-22s cached (built in %s s)' "$name" "$version" "$took")")
    return 0
  fi
  echo "build_windows: building $name $version into $prefix ..."
  local work="$WIN_BUILD/work/$name"
  local log="$WIN_BUILD/logs/$name.log"
  # Staging folders of this entry that an interrupted build left behind (the lock is ours).
  rm -rf "$WIN_CACHE/deps/.stage-${prefix##*/}".*
  local stage
  stage=$(mktemp -d "$WIN_CACHE/deps/.stage-${prefix##*/}.XXXXXX")
  rm -rf "$work"
  mkdir -p "$work" "$WIN_BUILD/logs"
  local env_deps=()
  for dep in "$@"; do env_deps+=("DEP_${dep^^}=${DEP_PREFIX[$dep]}"); done
  local start=$SECONDS
  if ! env SRC="$src" WORK="$work" PREFIX="$prefix" DESTDIR="$stage" HOST="$HOST" JOBS="$JOBS" \
      TOOLCHAIN_FILE="$TOOLCHAIN_FILE" VERSION="$version" RECIPE_FILES="$RECIPES/$name" \
      "${env_deps[@]}" \
      nice -n 10 bash -c 'set -euo pipefail; source "$1"; source "$2"' _ \
      "$PWD/scripts/windows/recipe_env.sh" "$RECIPES/$name.sh" > "$log" 2>&1 ||
     [ ! -d "$stage$prefix" ]; then
    echo "build_windows: $name failed; the end of $log:" >&2
    tail -n 40 "$log" >&2
    rm -rf "$stage"
    flock -u "$lock_fd"
    exec {lock_fd}>&-
    return 1
  fi
  local took=$((SECONDS - start))
  DEPS_BUILT_SECONDS=$((DEPS_BUILT_SECONDS + took))
  rm -rf "$work"
  cp "$log" "$stage$prefix/build.log"
  echo "$took" > "$stage$prefix/.complete"
  # Some install rules make empty folders under the final prefix itself; nothing complete is there.
  rm -rf "$prefix"
  mv -T "$stage$prefix" "$prefix"
  rm -rf "$stage"
  # Entries of other versions, recipes or compilers stay for the branches that still use them,
  # until they have gone unused for a while.
  find "$WIN_CACHE/deps" -mindepth 2 -maxdepth 2 -path "$WIN_CACHE/deps/$name-*/.complete" \
    -mtime +"$CACHE_KEEP_DAYS" -printf '%h\n' | xargs -r rm -rf
  flock -u "$lock_fd"
  exec {lock_fd}>&-
  echo "build_windows: $name $version built in $took s ($(du -sh "$prefix" | cut -f1))"
  DEPS_SUMMARY+=("$(printf '%-10s %-22s built in %s s' "$name" "$version" "$took")")
}
