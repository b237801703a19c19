// Windows' own file drops (from Explorer and any other drag source) on a Tk toplevel.
#pragma once

#include <cstdint>
#include <string>

#include "window/tcl_interp.h"

namespace dedup::window {

/// While it lives, `toplevel` takes files dropped anywhere on it: each drop raises FILE_DROP_EVENT
/// (raise_file_drop) with the paths in UTF-8, from the event loop. Windows posts the drop as
/// WM_DROPFILES to the toplevel's own window, which DragAcceptFiles marks as taking files; a
/// window procedure placed in front of Tk's reads it. The toplevel's own window is used rather
/// than the frame Windows draws around it, because Tk makes that frame anew for some wm commands
/// (resizable, overrideredirect, transient) and keeps the toplevel's window.
/// Thread: the window's thread.
class FileDrops {
 public:
  /// Throws: TclError when `toplevel` does not exist, std::system_error when Windows refuses the
  /// window procedure.
  FileDrops(Interp& tk, std::string toplevel);
  /// Gives the window back to Tk's procedure alone, unless the window is gone already.
  ~FileDrops();
  FileDrops(const FileDrops&) = delete;
  FileDrops& operator=(const FileDrops&) = delete;

  Interp& tk;
  const std::string toplevel;
  std::uintptr_t hwnd = 0;     ///< the toplevel's own window; 0 once it is destroyed
  std::intptr_t tk_proc = 0;   ///< Tk's window procedure, which gets every other message
};

}  // namespace dedup::window
