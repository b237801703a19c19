# GoogleTest from the source tree that Debian's googletest package installs (/usr/src/googletest).
cmake_cross "$SRC" "$WORK/build" -Dgtest_disable_pthreads=OFF
cmake --build "$WORK/build" -j"$JOBS"
cmake --install "$WORK/build"
