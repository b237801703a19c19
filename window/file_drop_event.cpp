// The widget a drop lands on, and the virtual event that hands it the paths.
#include "window/file_drop_event.h"

#include "window/tcl_obj.h"

namespace dedup::window {
namespace {

/// The widget that takes a drop onto `widget`: itself or its nearest ancestor in `toplevel` that
/// binds the drop event; "" when none does or `widget` lies in another toplevel.
std::string drop_taker(Interp& tk, const std::string& toplevel, std::string widget) {
  if (widget.empty() || tk.call({"winfo", "toplevel", widget}) != toplevel) return {};
  while (!widget.empty()) {
    if (!tk.call({"bind", widget, FILE_DROP_EVENT}).empty()) return widget;
    if (widget == toplevel) break;
    widget = tk.call({"winfo", "parent", widget});
  }
  return {};
}

}  // namespace

std::string raise_file_drop(Interp& tk, const std::string& toplevel,
                            const std::vector<std::string>& paths, int x, int y) {
  const std::string under = tk.call(
      {"winfo", "containing", "-displayof", toplevel, std::to_string(x), std::to_string(y)});
  const std::string taker = drop_taker(tk, toplevel, under);
  if (taker.empty()) return {};
  TclList data;
  for (const auto& p : paths) data.add(TclObj(p));
  tk.call({"event", "generate", taker, FILE_DROP_EVENT, "-data", data, "-rootx",
           std::to_string(x), "-rooty", std::to_string(y)});
  return taker;
}

}  // namespace dedup::window
