# Poppler's core, static, for text only: no C++ or other front ends, no image decoders, colour
# management, network or rendering (the text reader draws characters on a device of its own and
# needs none of them). Its internal headers are installed, since that device is built on them.
cp -a "$SRC" "$WORK/src"
cmake_cross "$WORK/src" "$WORK/build" \
  -DENABLE_UNSTABLE_API_ABI_HEADERS=ON \
  -DENABLE_CPP=OFF -DENABLE_UTILS=OFF -DENABLE_GLIB=OFF -DENABLE_GOBJECT_INTROSPECTION=OFF \
  -DENABLE_QT5=OFF -DENABLE_QT6=OFF -DENABLE_BOOST=OFF -DENABLE_LIBCURL=OFF \
  -DENABLE_DCTDECODER=none -DENABLE_LIBOPENJPEG=none -DENABLE_CMS=none -DENABLE_NSS3=OFF \
  -DENABLE_GPGME=OFF -DENABLE_RELOCATABLE=OFF -DRUN_GPERF_IF_PRESENT=OFF \
  -DWITH_JPEG=OFF -DWITH_PNG=OFF -DWITH_TIFF=OFF -DWITH_NSS3=OFF -DWITH_Cairo=OFF \
  -DBUILD_GTK_TESTS=OFF -DBUILD_QT5_TESTS=OFF -DBUILD_QT6_TESTS=OFF -DBUILD_CPP_TESTS=OFF \
  -DBUILD_MANUAL_TESTS=OFF -DTESTDATADIR="$WORK/no-test-data"
cmake --build "$WORK/build" -j"$JOBS"
cmake --install "$WORK/build"
# Poppler's static .pc file names none of what its library needs in turn.
cat >> "$DESTDIR$PREFIX/lib/pkgconfig/poppler.pc" <<PC
Requires.private: freetype2
PC
