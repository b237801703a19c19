# Poppler's core and C++ front end, static, for text only: no image decoders, colour management,
# network or rendering front ends (text extraction uses none of them), iconv from recipes/iconv.
cp -a "$SRC" "$WORK/src"
# Lines of text end in CR LF on Windows unless told otherwise, and the C++ front end offers no way
# to tell it: the default is made Linux's, so that a PDF gives the same text on both.
sed -i 's/return eolDOS;/return eolUnix;/' "$WORK/src/poppler/TextOutputDev.h"
if grep -q 'eolDOS;' "$WORK/src/poppler/TextOutputDev.h"; then
  echo "poppler: the line-end default was not changed" >&2
  exit 1
fi
cmake_cross "$WORK/src" "$WORK/build" \
  -DENABLE_CPP=ON -DENABLE_UTILS=OFF -DENABLE_GLIB=OFF -DENABLE_GOBJECT_INTROSPECTION=OFF \
  -DENABLE_QT5=OFF -DENABLE_QT6=OFF -DENABLE_BOOST=OFF -DENABLE_LIBCURL=OFF \
  -DENABLE_DCTDECODER=none -DENABLE_LIBOPENJPEG=none -DENABLE_CMS=none -DENABLE_NSS3=OFF \
  -DENABLE_GPGME=OFF -DENABLE_RELOCATABLE=OFF -DRUN_GPERF_IF_PRESENT=OFF \
  -DWITH_JPEG=OFF -DWITH_PNG=OFF -DWITH_TIFF=OFF -DWITH_NSS3=OFF -DWITH_Cairo=OFF \
  -DBUILD_GTK_TESTS=OFF -DBUILD_QT5_TESTS=OFF -DBUILD_QT6_TESTS=OFF -DBUILD_CPP_TESTS=OFF \
  -DBUILD_MANUAL_TESTS=OFF -DTESTDATADIR="$WORK/no-test-data" \
  -DICONV_INCLUDE_DIR="$DEP_ICONV/include" -DICONV_LIBRARIES="$DEP_ICONV/lib/libiconv.a"
cmake --build "$WORK/build" -j"$JOBS"
cmake --install "$WORK/build"
# Poppler's static .pc files name none of what its library needs in turn.
cat >> "$PREFIX/lib/pkgconfig/poppler.pc" <<PC
Requires.private: freetype2
Libs.private: -L$DEP_ICONV/lib -liconv
PC
