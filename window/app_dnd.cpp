// Drop targets: the file list (its pane and its frame) and the two folder fields, through tkdnd.
#include <iostream>

#include "window/app.h"
#include "window/dnd_paths.h"
#include "window/inputs.h"

namespace dedup::window {
namespace {

// Drag-enter, drag-position and drag-leave accept the action the drag proposes. The scripts are
// literals: tkdnd substitutes %A and %D itself, and the dropped text reaches C++ as one word.
constexpr const char* ACCEPT_PROPOSED_ACTION = "return -level 0 %A";

void bind_drop_target(Interp& tk, const std::string& widget, const std::string& drop_command) {
  tk.call({"tkdnd::drop_target", "register", widget, "DND_Files"});
  for (const char* event : {"<<DropEnter>>", "<<DropPosition>>", "<<DropLeave>>"})
    tk.call({"bind", widget, event, ACCEPT_PROPOSED_ACTION});
  tk.call({"bind", widget, "<<Drop:DND_Files>>", drop_command + " %D\n" + ACCEPT_PROPOSED_ACTION});
}

// The dropped text, the one word after the command name. tkdnd 2.6 decodes the file URIs of X11
// byte by byte, which spreads every non-ASCII character over several Latin-1 ones; undo that so
// a folder such as 资料 arrives intact. Windows delivers proper text.
std::string dropped_text(const std::vector<std::string>& args) {
  if (args.empty()) return {};
#ifdef _WIN32
  return args.front();
#else
  return repair_byte_wise_unquote(args.front());
#endif
}

}  // namespace

void App::_register_drop_targets() {
  try {
    const std::string cmd = make_command("drop_files", [this](const auto& args) {
      const std::vector<std::string> paths = parse_dnd_paths(dropped_text(args));
      if (!paths.empty()) add_inputs(paths);
    });
    // The list's whole frame takes drops, not only the pane: tkdnd 2.6 on X11 looks for a drop
    // target among the toplevel's direct children alone, and the pane sits two frames deeper.
    // Where the pane itself is found (Windows), it answers with the same handler.
    bind_drop_target(tk, frm_files, cmd);
    bind_drop_target(tk, txt_files, cmd);
  } catch (const std::exception& e) {
    std::cerr << "DND bind failed on txt_files: " << e.what() << '\n';
  }

  for (const auto& [entry, var] : {std::pair{ent_out, var_out}, std::pair{ent_rep, var_rep}}) {
    try {
      const std::string key = var.substr(var.rfind("var_") + 4);
      const std::string cmd = make_command("drop_" + key, [this, var](const auto& args) {
        // Folder rows have no change callback, so setting the field is the whole drop.
        set(var, safe_unbraced_path(dropped_text(args)));
      });
      bind_drop_target(tk, entry, cmd);
    } catch (const std::exception& e) {
      std::cerr << "DND bind failed: " << e.what() << '\n';
    }
  }
}

}  // namespace dedup::window
