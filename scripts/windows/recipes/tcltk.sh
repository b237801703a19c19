# Tcl and Tk for the window (built here so that the window's cross-build finds them cached): their
# own Windows configure, 64-bit and threaded, as DLLs beside their script libraries. Tk builds
# against Tcl's build folder, whose private headers it needs. SRC holds links to both unpacked
# sources, which are copied, never built in.
# Only the libraries, their shells and script libraries are built and installed: no manual pages,
# demos or bundled packages, which neither the program nor its release uses. Their Makefiles stage
# through INSTALL_ROOT rather than DESTDIR.
cp -a "$SRC/tcl/." "$WORK/tcl"
cp -a "$SRC/tk/." "$WORK/tk"
(cd "$WORK/tcl/win" && ./configure --host="$HOST" --prefix="$PREFIX" --enable-64bit \
  --enable-threads && make -j"$JOBS" binaries libraries &&
  make install-binaries install-libraries INSTALL_ROOT="$DESTDIR")
(cd "$WORK/tk/win" && ./configure --host="$HOST" --prefix="$PREFIX" --enable-64bit \
  --enable-threads --with-tcl="$WORK/tcl/win" && make -j"$JOBS" binaries libraries &&
  make install-binaries install-libraries INSTALL_ROOT="$DESTDIR")
