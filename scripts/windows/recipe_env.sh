# What every recipe in scripts/windows/recipes/ starts with. The caller (deps.sh) sets SRC (the
# unpacked source, never written to), WORK (a scratch folder), PREFIX (where to install), HOST,
# JOBS, TOOLCHAIN_FILE, VERSION and DEP_<NAME> for each dependency's prefix.
export CC=$HOST-gcc-posix CXX=$HOST-g++-posix AR=$HOST-ar RANLIB=$HOST-ranlib
export WINDRES=$HOST-windres RC=$HOST-windres STRIP=$HOST-strip

# The dependencies' prefixes, for CMake and pkg-config; nothing of the build machine's.
dep_prefixes=()
for var in $(compgen -v DEP_); do dep_prefixes+=("${!var}"); done
pkg_dirs=""
for p in "${dep_prefixes[@]}"; do pkg_dirs+="${pkg_dirs:+:}$p/lib/pkgconfig"; done
export PKG_CONFIG_LIBDIR=$pkg_dirs PKG_CONFIG_PATH=
cmake_prefixes=$(IFS=';'; echo "${dep_prefixes[*]}")

# Configures a CMake project for Windows with static libraries, installing into PREFIX.
cmake_cross() {
  local source=$1 build=$2
  shift 2
  cmake -S "$source" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN_FILE" \
    -DDEDUP_WIN_PREFIXES="$cmake_prefixes" -DCMAKE_PREFIX_PATH="$cmake_prefixes" \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF "$@"
}
