# Tcl and Tk for the window (built here so that the window's cross-build finds them cached): their
# own Windows configure, 64-bit and threaded, as DLLs beside their script libraries. Tk builds
# against Tcl's build folder, whose private headers it needs. SRC holds both unpacked sources.
cp -a "$SRC/tcl" "$WORK/tcl"
cp -a "$SRC/tk" "$WORK/tk"
(cd "$WORK/tcl/win" && ./configure --host="$HOST" --prefix="$PREFIX" --enable-64bit \
  --enable-threads && make -j"$JOBS" && make install)
(cd "$WORK/tk/win" && ./configure --host="$HOST" --prefix="$PREFIX" --enable-64bit \
  --enable-threads --with-tcl="$WORK/tcl/win" && make -j"$JOBS" && make install)
