// Files dropped by the desktop's own means (Windows' WM_DROPFILES) reach the window as a Tk virtual
// event on the widget under the drop point, so that widgets bind drops as they bind anything else.
#pragma once

#include <string>
#include <vector>

#include "window/tcl_interp.h"

namespace dedup::window {

/// The virtual event a drop raises; its %d holds the dropped paths as a Tcl list.
inline constexpr const char* FILE_DROP_EVENT = "<<DropFiles>>";

/// Raises FILE_DROP_EVENT, with `paths` as its data, on the innermost widget of `toplevel` under
/// the screen point (x, y) that binds it: a widget that binds nothing passes the drop on to its
/// parent, up to the toplevel. Returns that widget, or "" when none under the point takes drops
/// (the drop is then ignored, as a refused drop is).
/// Throws: TclError when `toplevel` does not exist. Thread: the window's thread.
std::string raise_file_drop(Interp& tk, const std::string& toplevel,
                            const std::vector<std::string>& paths, int x, int y);

}  // namespace dedup::window
