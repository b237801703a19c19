# libzip for reading DOCX: zlib only. Without a crypto library it reads no encrypted entries, as
# the program never asks for a password anyway.
cmake_cross "$SRC" "$WORK/build" -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF \
  -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF \
  -DENABLE_LZMA=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
cmake --build "$WORK/build" -j"$JOBS"
cmake --install "$WORK/build"
