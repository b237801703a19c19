# FreeType, which Poppler's build requires; zlib only (MinGW's), no other optional library.
cmake_cross "$SRC" "$WORK/build" -DFT_REQUIRE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
  -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
cmake --build "$WORK/build" -j"$JOBS"
cmake --install "$WORK/build"
