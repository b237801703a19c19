// Drop targets: the file list (its pane and its frame) and the two folder fields. Drops come
// through tkdnd on Linux and through Windows' own drops (window/win/file_drops.h) on Windows; both
// reach the same handlers.
#include <iostream>
#include <tuple>

#include "common/file_system.h"
#include "common/path_forms.h"
#include "common/text_forms.h"
#include "window/app.h"
#include "window/dnd_paths.h"
#include "window/file_drop_event.h"
#include "window/inputs.h"
#ifdef _WIN32
#include "window/win/file_drops.h"
#endif

namespace dedup::window {
namespace {

// The first word a drop handler gets: how the data that follows reads.
constexpr const char* FROM_TKDND = "tkdnd";  // tkdnd's text for a drop of files
constexpr const char* FROM_EVENT = "paths";  // FILE_DROP_EVENT's Tcl list, one path an element

// Drag-enter, drag-position and drag-leave accept the action the drag proposes. The scripts are
// literals: tkdnd substitutes %A and %D itself, and the dropped text reaches C++ as one word.
constexpr const char* ACCEPT_PROPOSED_ACTION = "return -level 0 %A";

void bind_drop_target(Interp& tk, const std::string& widget, const std::string& drop_command) {
  // Bound on every platform, so that the handlers see the same drops under the tests as on
  // Windows, where nothing else brings them.
  tk.call({"bind", widget, FILE_DROP_EVENT, drop_command + " " + FROM_EVENT + " %d"});
#ifndef _WIN32
  tk.call({"tkdnd::drop_target", "register", widget, "DND_Files"});
  for (const char* event : {"<<DropEnter>>", "<<DropPosition>>", "<<DropLeave>>"})
    tk.call({"bind", widget, event, ACCEPT_PROPOSED_ACTION});
  tk.call({"bind", widget, "<<Drop:DND_Files>>",
           drop_command + " " + FROM_TKDND + " %D\n" + ACCEPT_PROPOSED_ACTION});
#endif
}

/// What stands at `text` taken as a path; none when it names nothing.
FileKind kind_at(const std::string& text) {
  if (text.empty()) return FileKind::none;
  try {
    return real_file_system().kind(absolute_form(text));
  } catch (const std::exception&) {
    return FileKind::none;
  }
}

}  // namespace

std::vector<std::string> App::_dropped_paths(const std::string& data) {
  // A single path dropped without braces, blanks and all, names itself.
  if (const std::string whole = strip_white_space(data); kind_at(whole) != FileKind::none) {
    return {whole};
  }
  std::vector<std::string> paths;
  try {
    // One element a path, braces and backslashes already taken off as the list's quoting.
    paths = tk.list_elements(TclObj(data));
  } catch (const TclError&) {
    return parse_dnd_paths(data);
  }
  std::erase_if(paths, [](const std::string& p) { return p.empty(); });
  return paths;
}

App::Drop App::_read_drop(const std::vector<std::string>& args) {
  if (args.size() != 2) throw std::invalid_argument("a drop handler takes a form and its data");
  if (args[0] == FROM_EVENT) return {tk.list_elements(TclObj(args[1])), args[1]};
  // tkdnd 2.6 decodes the file URIs of X11 byte by byte, which spreads every non-ASCII character
  // over several Latin-1 ones; undo that so a folder such as 资料 arrives intact.
  std::string text = repair_byte_wise_unquote(args[1]);
  return {_dropped_paths(text), std::move(text)};
}

bool App::_drop_refused_during_run() {
  if (!_ui_locked && !worker_running.load()) return false;
  log(LINE_DROP_DURING_RUN);
  return true;
}

void App::_register_drop_targets() {
#ifdef _WIN32
  try {
    file_drops_ = std::make_shared<FileDrops>(tk, root);
  } catch (const std::exception& e) {
    // The window then says to use the buttons instead of inviting drops that cannot come.
    std::cerr << "Windows drops unavailable: " << e.what() << '\n';
    tk.call({lbl_info, "configure", "-text", INFO_TEXT_NO_DND});
    return;
  }
#endif
  try {
    const std::string cmd = make_command("drop_files", [this](const auto& args) {
      if (_drop_refused_during_run()) return;
      const Drop drop = _read_drop(args);
      if (!drop.paths.empty()) add_inputs(drop.paths);
    });
    // The list's whole frame takes drops, not only the pane: tkdnd 2.6 on X11 looks for a drop
    // target among the toplevel's direct children alone, and the pane sits two frames deeper.
    // Where the pane itself is found (Windows' drops), it answers with the same handler.
    bind_drop_target(tk, frm_files, cmd);
    bind_drop_target(tk, txt_files, cmd);
  } catch (const std::exception& e) {
    std::cerr << "DND bind failed on txt_files: " << e.what() << '\n';
  }

  for (const auto& [entry, var, name] : {std::tuple{ent_out, var_out, "输出目录"},
                                          std::tuple{ent_rep, var_rep, "重复收纳目录"}}) {
    try {
      const std::string key = var.substr(var.rfind("var_") + 4);
      const std::string cmd = make_command("drop_" + key, [this, var, name](const auto& args) {
        if (_drop_refused_during_run()) return;
        // A folder field takes one folder; a file, several items or nothing leave it as it was.
        const Drop drop = _read_drop(args);
        if (drop.paths.size() != 1 || kind_at(drop.paths.front()) != FileKind::folder) {
          log(std::string(LINE_FOLDER_DROP_REFUSED) + name + "：" + drop.text);
          return;
        }
        // Folder rows have no change callback, so setting the field is the whole drop.
        set(var, absolute_form(drop.paths.front()));
      });
      bind_drop_target(tk, entry, cmd);
    } catch (const std::exception& e) {
      std::cerr << "DND bind failed: " << e.what() << '\n';
    }
  }
}

}  // namespace dedup::window
