#!/usr/bin/env bash
# Configures and builds the project into build/ (or the folder given as $BUILD_DIR), of type
# $BUILD_TYPE (RelWithDebInfo unless given), with warnings as errors; further arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} -DDEDUP_WERROR=ON \
  "$@" >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
