// App: builds the window and its options, keeps the duplicates-folder controls in step with the
// action, and holds the input sources, their resolution, the list pane and the log pump.
#include "window/app.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <set>
#include <tuple>

#include "common/desktop_shell.h"
#include "common/path_forms.h"
#include "common/text_forms.h"
#include "engine/act_on_files.h"
#include "window/inputs.h"
#include "window/run_control.h"
#include "window/window_size.h"

namespace dedup::window {

namespace {

const char* state_word(bool disabled) { return disabled ? "disabled" : "normal"; }

// Weights of the window's grid rows that hold the file list and the log: the two rows that grow
// and shrink with the window.
constexpr int LIST_ROW_WEIGHT = 2;
constexpr int LOG_ROW_WEIGHT = 1;

}  // namespace

// Tcl variables come first because the widgets name them, and the size comes after the last
// builder because it is measured from the finished widgets. The last call starts the log pump,
// which then re-arms itself.
App::App(Interp& tk_in, std::string root_in, Dialogs& dialogs_in)
    : tk(tk_in), dialogs(dialogs_in), root(std::move(root_in)), folder_opener(show_in_file_manager) {
  // The counter gives each App a Tcl namespace of its own (::dedup_app1, ::dedup_app2), so two
  // instances on one interpreter share no variables or commands. The namespace must exist before
  // the first set(), since Tcl refuses to create a variable in a namespace that does not exist.
  static int instances = 0;
  ns_ = "::dedup_app" + std::to_string(++instances);
  tk.call({"namespace", "eval", ns_, ""});
  var_src = ns_ + "::var_src";
  var_out = ns_ + "::var_out";
  var_rep = ns_ + "::var_rep";
  var_exts = ns_ + "::var_exts";
  var_rule = ns_ + "::var_rule";
  var_action = ns_ + "::var_action";
  var_preview = ns_ + "::var_preview";
  set(var_src, "");
  set(var_out, "");
  set(var_rep, "");
  set(var_exts, ".txt;.docx;.pdf");

  // Title and four columns of equal weight; the size follows once the widgets stand.
  tk.call({"wm", "title", root, APP_TITLE});
  // "0 1 2 3" is one Tcl word that grid reads as a list of four column numbers, so a single call
  // sets the weight of them all.
  tk.call({"grid", "columnconfigure", root, "0 1 2 3", "-weight", "1"});

  // The window's rows, top to bottom.
  _build_info_label();
  _build_file_list();
  _build_folder_rows();
  _build_options();
  _build_button_bar();
  _build_progress_row();
  _build_log_pane();

  // The size, drop targets, the action state and the log pump.
  _fit_window_to_widgets();
  if (DND_AVAILABLE) _register_drop_targets();
  // The trace on var_action is added after its first value is written, so nothing has synced the
  // widgets yet; this call brings them in line with "copy".
  _sync_action_state();
  after_poll();
}

void App::_build_info_label() {
  lbl_info = child(root, "lbl_info");
  tk.call({"label", lbl_info, "-text",
           DND_AVAILABLE ? std::string(INFO_TEXT_DND) : INFO_TEXT_NO_DND, "-fg", "#aa0000",
           "-anchor", "w", "-justify", "left"});
  tk.call({"grid", lbl_info, "-row", "0", "-column", "0", "-columnspan", "4", "-sticky", "ew",
           "-padx", "10", "-pady", "6 2"});
}

void App::_build_file_list() {
  frm_files = child(root, "frm_files");
  tk.call({"ttk::labelframe", frm_files, "-text", "文件列表 / 拖入区（支持文件或文件夹，可多选）"});
  tk.call({"grid", frm_files, "-row", "1", "-column", "0", "-columnspan", "4", "-sticky", "nsew",
           "-padx", "10", "-pady", "0 6"});
  // With the log row at weight 1, spare height is shared two to one: 30 extra pixels give 20 to
  // this row and 10 to the log.
  tk.call({"grid", "rowconfigure", root, "1", "-weight", std::to_string(LIST_ROW_WEIGHT)});

  const std::string frm_bar = child(frm_files, "frm_bar");
  tk.call({"ttk::frame", frm_bar});
  tk.call({"pack", frm_bar, "-fill", "x", "-padx", "4", "-pady", "4 0"});
  btn_add_files = child(frm_bar, "btn_add_files");
  tk.call({"ttk::button", btn_add_files, "-text", "选择文件…", "-command",
           make_command("choose_files", [this](const auto&) { choose_files(); })});
  tk.call({"pack", btn_add_files, "-side", "left", "-padx", "0 6"});
  btn_add_folder = child(frm_bar, "btn_add_folder");
  tk.call({"ttk::button", btn_add_folder, "-text", "选择文件夹…", "-command",
           make_command("choose_src", [this](const auto&) { choose_src(); })});
  tk.call({"pack", btn_add_folder, "-side", "left", "-padx", "0 6"});
  btn_clear_inputs = child(frm_bar, "btn_clear_inputs");
  tk.call({"ttk::button", btn_clear_inputs, "-text", "清空", "-command",
           make_command("clear_inputs", [this](const auto&) { clear_inputs(); })});
  tk.call({"pack", btn_clear_inputs, "-side", "left"});

  const std::string frm_list = child(frm_files, "frm_list");
  tk.call({"ttk::frame", frm_list});
  tk.call({"pack", frm_list, "-fill", "both", "-expand", "1", "-padx", "4", "-pady", "4"});
  txt_files = child(frm_list, "txt_files");
  const std::string sb_y = child(frm_list, "sb_y");
  const std::string sb_x = child(frm_list, "sb_x");
  // Each TclList travels as one word holding a command prefix. Tk appends the two visible
  // fractions to "sb_y set", and the scrollbars append their scroll request to "txt_files yview"
  // in the same way.
  tk.call({"text", txt_files, "-height", "11", "-wrap", "none", "-yscrollcommand",
           TclList{sb_y, "set"}, "-xscrollcommand", TclList{sb_x, "set"}});
  tk.call({"ttk::scrollbar", sb_y, "-orient", "vertical", "-command", TclList{txt_files, "yview"}});
  tk.call({"ttk::scrollbar", sb_x, "-orient", "horizontal", "-command",
           TclList{txt_files, "xview"}});
  tk.call({"grid", txt_files, "-row", "0", "-column", "0", "-sticky", "nsew"});
  tk.call({"grid", sb_y, "-row", "0", "-column", "1", "-sticky", "ns"});
  tk.call({"grid", sb_x, "-row", "1", "-column", "0", "-sticky", "ew"});
  tk.call({"grid", "rowconfigure", frm_list, "0", "-weight", "1"});
  tk.call({"grid", "columnconfigure", frm_list, "0", "-weight", "1"});
  // The keyboard cannot change the list; a double click asks for a folder.
  tk.call({"bind", txt_files, "<Key>", "break"});
  // The single-element list makes the command name a properly quoted script, which is what bind
  // expects.
  tk.call({"bind", txt_files, "<Double-Button-1>",
           TclList{make_command("double_click_list", [this](const auto&) { choose_src(); })}});

  lbl_file_status = child(frm_files, "lbl_file_status");
  tk.call({"ttk::label", lbl_file_status, "-text", "尚未添加文件/文件夹"});
  // Packed ahead of the list area, from the bottom: the packer squeezes the last-packed widget
  // when room runs short, and that must be the list pane, not the status label.
  tk.call({"pack", lbl_file_status, "-side", "bottom", "-anchor", "w", "-padx", "6", "-pady", "0 4",
           "-before", frm_list});
  // Needs both the text widget and the status label, so it stands last. It draws the hint for an
  // empty list and leaves the text widget disabled.
  _refresh_file_display();
}

void App::_build_folder_rows() {
  // _build_path_row places its widgets in grid row _row and then advances it, so the two calls
  // take rows 2 and 3, just ahead of the options in row 4.
  _row = 2;
  std::tie(ent_out, btn_choose_out) =
      _build_path_row("输出目录：", var_out, [this] { choose_out(); }, true);
  std::tie(ent_rep, btn_choose_rep) =
      _build_path_row("重复收纳目录：", var_rep, [this] { choose_rep(); }, true);
}

void App::_build_options() {
  frm_options = child(root, "frm_options");
  tk.call({"ttk::frame", frm_options});
  tk.call({"grid", frm_options, "-row", "4", "-column", "0", "-columnspan", "4", "-padx", "10",
           "-pady", "2"});
  const std::string lbl_ext = child(frm_options, "lbl_ext");
  tk.call({"ttk::label", lbl_ext, "-text", "只处理这些扩展名（; 分隔）："});
  tk.call({"grid", lbl_ext, "-row", "0", "-column", "0", "-sticky", "w"});
  ent_ext = child(frm_options, "ent_ext");
  tk.call({"ttk::entry", ent_ext, "-width", "34", "-textvariable", var_exts});
  tk.call({"grid", ent_ext, "-row", "0", "-column", "1", "-sticky", "w", "-padx", "8"});
  // Added after var_exts has its default, so the default does not set it off. From here on each
  // write does, whether it comes from typing in the entry or from set().
  tk.call({"trace", "add", "variable", var_exts, "write",
           make_command("ext_changed", [this](const auto&) { _on_ext_change(); })});

  // `member` points at the App field that receives the widget's path; `name` is the last part of
  // that path.
  struct Choice {
    std::string* member;
    const char* name;
    const char* text;
    const char* value;
  };
  // Builds one titled frame of radio buttons that share `var`: picking a button writes its value
  // there, and writing the variable from code moves the selection.
  auto build_choices = [&](const std::string& frame_name, const char* title, int grid_row,
                           const std::string& var, const std::vector<Choice>& choices) {
    const std::string frame = child(frm_options, frame_name);
    tk.call({"ttk::labelframe", frame, "-text", title});
    tk.call({"grid", frame, "-row", std::to_string(grid_row), "-column", "0", "-columnspan", "3",
             "-sticky", "ew", "-pady", "4 0"});
    // Tight enough that the file list keeps its lines in a window 738 pixels high.
    const char* pady[] = {"2 0", "0 0", "0 2"};
    // The padding table has three entries and is indexed by the choice's position, so a group may
    // hold at most three choices unless the table grows with it.
    for (std::size_t i = 0; i < choices.size(); ++i) {
      *choices[i].member = child(frame, choices[i].name);
      tk.call({"ttk::radiobutton", *choices[i].member, "-text", choices[i].text, "-variable", var,
               "-value", choices[i].value});
      tk.call({"pack", *choices[i].member, "-anchor", "w", "-padx", "8", "-pady", pady[i]});
    }
  };
  set(var_rule, "content");
  build_choices("frm_rule", "去重规则", 1, var_rule,
                {{&rb_rule_content, "rb_rule_content",
                  "按内容去重（推荐：速度快，适合绝大多数情况）", "content"},
                 {&rb_rule_text, "rb_rule_text",
                  "仅按文本内容去重（更严格：忽略末尾空行/行尾空格；适合 DOCX/TXT/PDF）", "text"},
                 {&rb_rule_name, "rb_rule_name",
                  "按名称去重（识别：括号数字/副本/复制/copy 等后缀）", "name"}});
  set(var_action, "copy");
  // _sync_action_state returns at once while this is false. It is set here because var_action,
  // which that method reads, now has a value.
  action_ready_ = true;
  build_choices("frm_action", "处理方式", 2, var_action,
                {{&rb_action_copy, "rb_action_copy",
                  "复制（推荐：不改动源目录；输出目录得到去重结果）", "copy"},
                 {&rb_action_move, "rb_action_move",
                  "移动（整理：源目录文件会被移走；输出目录得到去重结果）", "move"},
                 {&rb_action_delete, "rb_action_delete",
                  "删除重复（危险：重复文件将被直接删除，无法恢复）", "delete"}});
  // Every write to var_action now updates the duplicates-folder controls. The handler reads the
  // variable itself and ignores the words Tcl appends to a trace command.
  tk.call({"trace", "add", "variable", var_action, "write",
           make_command("action_changed", [this](const auto&) { _sync_action_state(); })});
  // With the actions: a run that only shows what the chosen action would do.
  set(var_preview, "0");
  // The check box goes inside the frame that build_choices has just made for the actions, so it
  // must follow that call and use the same frame name.
  chk_preview = child(child(frm_options, "frm_action"), "chk_preview");
  tk.call({"ttk::checkbutton", chk_preview, "-text", "仅预览（不改动任何文件）", "-variable",
           var_preview, "-onvalue", "1", "-offvalue", "0"});
  tk.call({"pack", chk_preview, "-anchor", "w", "-padx", "8", "-pady", "0 2"});
}

void App::_build_button_bar() {
  frm_buttons = child(root, "frm_buttons");
  tk.call({"ttk::frame", frm_buttons});
  tk.call({"grid", frm_buttons, "-row", "5", "-column", "0", "-columnspan", "4", "-sticky", "ew",
           "-padx", "10", "-pady", "4"});
  struct Button {
    std::string* member;
    const char* name;
    const char* text;
    std::function<void()> action;
  };
  // Array order is screen order: the loop puts the buttons in columns 0 to 3. Each name serves as
  // both the widget's name and its command's name.
  const Button buttons[] = {
      {&btn_start, "btn_start", "开始去重", [this] { on_start(); }},
      {&btn_stop, "btn_stop", "停止", [this] { on_stop(); }},
      {&btn_open_out, "btn_open_out", "打开输出目录", [this] { open_out(); }},
      {&btn_open_rep, "btn_open_rep", "打开重复目录", [this] { open_rep(); }},
  };
  int column = 0;
  for (const auto& b : buttons) {
    *b.member = child(frm_buttons, b.name);
    // The handler copies the action, because `buttons` is a local array that is gone by the time
    // anyone clicks.
    tk.call({"ttk::button", *b.member, "-text", b.text, "-command",
             make_command(b.name, [action = b.action](const auto&) { action(); })});
    tk.call({"grid", *b.member, "-row", "0", "-column", std::to_string(column++), "-padx", "4",
             "-sticky", "w"});
  }
  tk.call({btn_stop, "configure", "-state", "disabled"});
}

void App::_build_log_pane() {
  frm_log = child(root, "frm_log");
  tk.call({"ttk::labelframe", frm_log, "-text", "处理日志"});
  tk.call({"grid", frm_log, "-row", "7", "-column", "0", "-columnspan", "4", "-sticky", "nsew",
           "-padx", "10", "-pady", "0 8"});
  tk.call({"grid", "rowconfigure", root, "7", "-weight", std::to_string(LOG_ROW_WEIGHT)});
  txt = child(frm_log, "txt");
  // _fit_window_to_widgets reads this height back with cget, so changing it also changes how many
  // pixels the log can give up.
  tk.call({"text", txt, "-height", "8"});
  tk.call({"pack", txt, "-fill", "both", "-expand", "1", "-padx", "4", "-pady", "4"});
}

// The worker is told to stop and waited for before anything is torn down, so it cannot use a
// member or widget that is being destroyed. The wait lasts until the worker returns.
App::~App() {
  if (worker.joinable()) {
    stop_event.set();
    worker.join();
  }
  try {
    // The pump's timer goes before the widgets, since its handler holds `this` and writes to the
    // log pane. The root window itself is left standing; its children alone are destroyed.
    tk.cancel_after(poll_timer_);
    TclObj children = tk.call_obj({"winfo", "children", root});
    for (const auto& w : tk.list_elements(children)) tk.call({"destroy", w});
  } catch (const std::exception&) {
    // The main window is already gone when the event loop has ended.
  }
  // A separate try, so the namespace is deleted even when the widgets could not be. With it go
  // this App's variables and the commands whose handlers hold `this`.
  try {
    tk.call({"namespace", "delete", ns_});
  } catch (const std::exception&) {
  }
}

// The main window's path is already a dot, so "." and "txt" give ".txt", while ".frm_log" and
// "txt" give ".frm_log.txt".
std::string App::child(const std::string& parent, std::string_view name) const {
  return (parent == "." ? std::string(".") : parent + ".") + std::string(name);
}

std::string App::get(const std::string& var) const { return tk.get_var(var); }

// A write from here fires Tcl's write traces just as typing does, so setting var_exts or
// var_action also runs its handler before this returns.
void App::set(const std::string& var, std::string_view value) { tk.set_var(var, value); }

// Returns the full name for use in -command options and traces. Names must differ within one App,
// including those built from a key, such as "choose_out", because a repeat would claim the same
// Tcl command.
std::string App::make_command(std::string_view name, CommandHandler fn) {
  std::string full = ns_ + "::" + std::string(name);
  tk.create_command(full, std::move(fn));
  return full;
}

// Swallows every failure, so callers may name a widget that has not been built yet or is already
// destroyed, as can happen while the window is being set up.
void App::_set_widget_state(const std::string& widget, bool disabled) noexcept {
  try {
    tk.call({widget, "configure", "-state", state_word(disabled)});
  } catch (...) {
  }
}

// Lays out one label, entry and button in the current grid row and returns the paths of the entry
// and the button. The entry is tied to `var`, so code reads and writes the variable, not the
// widget.
std::pair<std::string, std::string> App::_build_path_row(const std::string& label,
                                                         const std::string& var,
                                                         std::function<void()> chooser,
                                                         bool allow_choose,
                                                         std::function<void()> on_change) {
  // Widget names follow the variable: var_out -> lbl_out, ent_out, btn_choose_out.
  const std::string key = var.substr(var.rfind("var_") + 4);
  // For "::dedup_app1::var_out" the key is "out": rfind finds the last "var_" and the 4 skips it.
  // `var` must therefore contain "var_".
  const std::string row = std::to_string(_row);
  const std::string lbl = child(root, "lbl_" + key);
  tk.call({"ttk::label", lbl, "-text", label});
  tk.call({"grid", lbl, "-row", row, "-column", "0", "-sticky", "w", "-padx", "10 4", "-pady",
           "4"});
  const std::string ent = child(root, "ent_" + key);
  tk.call({"ttk::entry", ent, "-textvariable", var, "-width", "56", "-justify", "left"});
  tk.call({"grid", ent, "-row", row, "-column", "1", "-columnspan", "2", "-sticky", "ew", "-padx",
           "4"});
  // An empty function means no trace, so writes to the variable then go unnoticed by the App.
  if (on_change) {
    tk.call({"trace", "add", "variable", var, "write",
             make_command(key + "_changed",
                          [on_change = std::move(on_change)](const auto&) { on_change(); })});
  }
  const std::string btn = child(root, "btn_choose_" + key);
  // Without a chooser the button is still made, but disabled, so the row keeps its layout.
  if (allow_choose && chooser) {
    tk.call({"ttk::button", btn, "-text", "选择…", "-command",
             make_command("choose_" + key,
                          [chooser = std::move(chooser)](const auto&) { chooser(); })});
  } else {
    tk.call({"ttk::button", btn, "-text", "选择…", "-state", "disabled"});
  }
  tk.call({"grid", btn, "-row", row, "-column", "3", "-sticky", "w", "-padx", "4 10"});
  ++_row;
  return {ent, btn};
}

// Asks Tk what the widgets need, works out how far each pane may shrink, and turns that into row
// minimums, a window minimum and an opening size. All widgets must be in place, since later ones
// would not be counted.
void App::_fit_window_to_widgets() {
  // Measured while withdrawn, so that the window first shows at the size it keeps.
  const bool showing = tk.call({"wm", "state", root}) == "normal";
  if (showing) tk.call({"wm", "withdraw", root});
  tk.call({"update", "idletasks"});  // lets the geometry managers compute the requested size
  auto number = [&](std::initializer_list<TclObj> words) { return std::stoi(tk.call(words)); };
  const Size requested{number({"winfo", "reqwidth", root}), number({"winfo", "reqheight", root})};
  // Each pane's row is held at the height that keeps its kept lines; what a smaller window lacks
  // then comes from the other pane once one has given up all it can.
  auto hold_kept_lines = [&](const std::string& pane, const std::string& frame, int kept_lines) {
    const int lines = number({pane, "cget", "-height"});
    const std::string font = tk.call({pane, "cget", "-font"});
    const int line_height = number({"font", "metrics", font, "-linespace"});
    // A pane already at or below its kept lines has nothing to give; max() keeps the spare from
    // turning negative and enlarging the row's minimum.
    const int spare = std::max(0, lines - kept_lines) * line_height;
    // The row's height: the frame's, with the padding the grid gives it.
    const TclObj info = tk.call_obj({"grid", "info", frame});
    // The frame's requested height leaves out the padding grid puts around it, so that is added:
    // "0 6" adds 6 pixels. Without it the row's minimum would be too low and the pane would lose
    // part of a kept line.
    int row_height = number({"winfo", "reqheight", frame});
    for (const std::string& pad : tk.list_elements(tk.call_obj({"dict", "get", info, "-pady"}))) {
      row_height += std::stoi(pad);
    }
    const std::string row = tk.call({"dict", "get", info, "-row"});
    // A row 300 pixels high with 34 to spare gets a minimum of 266. The window's minimum, computed
    // below from the same spares, agrees with the rows' minimums.
    tk.call({"grid", "rowconfigure", root, row, "-minsize", std::to_string(row_height - spare)});
    return spare;
  };
  const Size minimum =
      minimum_window_size(requested, {hold_kept_lines(txt_files, frm_files, MIN_LIST_LINES),
                                      hold_kept_lines(txt, frm_log, MIN_LOG_LINES)});
  // The answer is a two-element list, width then height, and caps the opening size.
  const std::vector<std::string> limit = tk.list_elements(tk.call_obj({"wm", "maxsize", root}));
  const Size size =
      initial_window_size(requested, minimum, {std::stoi(limit.at(0)), std::stoi(limit.at(1))});
  tk.call({"wm", "minsize", root, std::to_string(minimum.width), std::to_string(minimum.height)});
  // An explicit geometry such as "820x863" also stops Tk from resizing the window whenever its
  // widgets ask for a different size.
  tk.call({"wm", "geometry", root,
           std::to_string(size.width) + "x" + std::to_string(size.height)});
  // A root that was already withdrawn on entry stays so, leaving it to the caller to show it.
  if (showing) tk.call({"wm", "deiconify", root});
}

// Derives three widget states from the action and the lock. With "delete" the folder entry, its
// chooser and the open button are all disabled. With "move" while _ui_locked is set, the entry and
// chooser are disabled but the open button still works, as it does not depend on the lock.
void App::_sync_action_state() {
  if (!action_ready_) return;
  std::string mode = strip_white_space(get(var_action));
  // A blank action counts as "copy", so the folder controls stay usable.
  if (mode.empty()) mode = "copy";
  const bool rep_in_use = mode == "copy" || mode == "move";
  const bool rep_disabled = _ui_locked || !rep_in_use;
  _set_widget_state(ent_rep, rep_disabled);
  _set_widget_state(btn_choose_rep, rep_disabled);
  _set_widget_state(btn_open_rep, !rep_in_use);
}

// An empty answer from the dialog leaves the current folder as it is.
void App::choose_out() {
  std::string folder = dialogs.ask_folder("选择输出目录");
  if (!folder.empty()) set(var_out, folder);
}

void App::choose_rep() {
  std::string folder = dialogs.ask_folder("选择重复收纳目录");
  if (!folder.empty()) set(var_rep, folder);
}

void App::open_out() { _open_folder_field(var_out); }

void App::open_rep() { _open_folder_field(var_rep); }

// Blank text does nothing. The kind is checked after ensure_dir, so the opener is handed a path
// only if a folder really stands there.
void App::_open_folder_field(const std::string& var) {
  const std::string folder = strip_white_space(get(var));
  if (folder.empty()) return;
  engine::ensure_dir(folder);
  if (real_file_system().kind(folder) == FileKind::folder) folder_opener(folder);
}

void App::choose_src() {
  std::string folder = dialogs.ask_folder("选择文件夹");
  if (!folder.empty()) add_inputs({folder});
}

void App::choose_files() {
  static const std::vector<FileType> types = {{"支持的文档", "*.txt *.docx *.pdf"},
                                              {"TXT", "*.txt"},
                                              {"DOCX", "*.docx"},
                                              {"PDF", "*.pdf"},
                                              {"所有文件", "*.*"}};
  auto files = dialogs.ask_open_files("选择文件（可多选）", types);
  if (!files.empty()) add_inputs(files);
}

// Takes paths from the dialogs one by one: a refused path is logged and the rest go on. Sources
// are resolved once, after the loop, because each resolution covers the whole list.
void App::add_inputs(const std::vector<std::string>& paths) {
  std::set<std::string> present;
  // Comparing normal forms of absolute paths lets two spellings of one place count as the same
  // source.
  for (const auto& s : input_sources) present.insert(path_normal_form(absolute_form(s)));
  bool added = false;
  // A file or folder: the path's absolute form, else none.
  const auto existing = [](const std::string& text) -> std::optional<std::string> {
    if (text.empty()) return std::nullopt;
    try {
      std::string path = absolute_form(text);
      // Anything that is neither a file nor a folder falls through to "none", the same answer as
      // for a path that does not exist.
      const FileKind kind = real_file_system().kind(path);
      if (kind == FileKind::folder || kind == FileKind::file) return path;
    } catch (const std::exception&) {
      // No absolute form: nothing stands there.
    }
    return std::nullopt;
  };
  for (const auto& p : paths) {
    if (p.empty()) continue;
    // A name is taken exactly as chosen ("双  空格.txt", "左{括号.txt"); only text that names
    // nothing as it stands is cleaned of the braces and quotes a drop may wrap it in.
    std::optional<std::string> path = existing(p);
    if (!path) path = existing(safe_unbraced_path(p));
    if (!path) {
      log(std::string(LINE_NOT_ADDED) + p + "（不存在，或不是文件或文件夹）");
      continue;
    }
    // insert() both tests and records, so a path given twice in one call is refused the second
    // time just like one added earlier.
    if (!present.insert(path_normal_form(*path)).second) {
      log(std::string(LINE_NOT_ADDED) + *path + "（已在列表中）");
      continue;
    }
    input_sources.push_back(std::move(*path));
    added = true;
  }
  // When every path was refused the sources are unchanged, so the costly resolution and redraw are
  // skipped.
  if (!added) return;
  _resolve_files();
  _refresh_file_display();
  _sync_action_state();
}

// Empties the sources and all that was resolved from them. The output and duplicates folders stay,
// as do _auto_out and _auto_rep, so the next source can still replace derived folders. Blanking
// var_src makes the same folder count as a change if it is added again.
void App::clear_inputs() {
  input_sources.clear();
  resolved_files = std::vector<std::string>{};
  source_roots.clear();
  root_for_file = engine::FileRoots{};
  root_alias = engine::PathMap{};
  set(var_src, "");
  _refresh_file_display();
  _sync_action_state();
}

void App::_on_ext_change() {
  // With no sources there is nothing to filter; the new extensions are read when sources are next
  // added.
  if (input_sources.empty()) return;
  _resolve_files();
  _refresh_file_display();
}

// Rebuilds the file list and its root tables from input_sources and the extension filter, and
// passes a changed primary root on to the folder defaults.
void App::_resolve_files() {
  Resolution r = resolve_sources(input_sources, get(var_exts));
  resolved_files = std::move(r.resolved_files);
  // Must run between the moves: it takes the file list from the member, already moved out of `r`,
  // but still needs the rest of `r` whole, before source_roots and root_alias are moved away.
  root_for_file = file_roots_of(resolved_files, r);
  source_roots = std::move(r.source_roots);
  root_alias = std::move(r.root_alias);
  // An unchanged root is skipped, so editing the extensions does not derive the folders anew each
  // time.
  if (!r.primary_root.empty() && r.primary_root != strip_white_space(get(var_src))) {
    set(var_src, r.primary_root);
    // var_src has no write trace, so the follow-up is called by hand.
    _on_src_change();
  }
}

// Fills in the output and duplicates folders derived from the source, without overwriting what the
// user chose.
void App::_on_src_change() {
  const std::string src = strip_white_space(get(var_src));
  if (!src.empty() && real_file_system().kind(src) == FileKind::folder) {
    const DefaultFolders d = derive_out_and_repeat(src);
    const std::string out = strip_white_space(get(var_out));
    // A field is replaced if it is blank or still holds the value last filled in here. If the
    // derived folder was "A" and the user typed "B", then "B" differs from _auto_out and survives
    // later changes of source.
    if (out.empty() || out == _auto_out) {
      set(var_out, d.out_dir);
      _auto_out = d.out_dir;
    }
    // Judged apart from the output folder, so a user who changed one of the two still gets the
    // default for the other.
    const std::string rep = strip_white_space(get(var_rep));
    if (rep.empty() || rep == _auto_rep) {
      set(var_rep, d.repeat_dir);
      _auto_rep = d.repeat_dir;
    }
  }
  _sync_action_state();
}

void App::_refresh_file_display() {
  try {
    // A disabled text widget ignores inserts and deletes from code as well as from the keyboard,
    // so it has to be enabled for the redraw.
    tk.call({txt_files, "configure", "-state", "normal"});
    tk.call({txt_files, "delete", "1.0", "end"});
    std::string text;
    std::string status;
    if (input_sources.empty()) {
      text =
          "请使用上方按钮添加文件或文件夹，或直接将文件/文件夹拖入此区域。\n"
          "说明：若你拖入文件夹，将自动递归读取其中的文件（按扩展名过滤）。\n";
      status = "尚未添加文件/文件夹";
    } else {
      const std::string filter = strip_white_space(get(var_exts));
      text = "已添加来源：" + std::to_string(input_sources.size()) + " 项；扩展名过滤：" +
             (filter.empty() ? std::string("（空=全部）") : filter) + "\n";
      text += "待处理文件：" + std::to_string(resolved_files->size()) + " 个\n";
      text += std::string(60, '-') + "\n";
      // Long lists are cut at FILE_DISPLAY_LIMIT; with 3 files beyond it, the last line says that
      // 3 are not shown. The counts above it still cover all files.
      const std::size_t shown = std::min(resolved_files->size(), FILE_DISPLAY_LIMIT);
      for (std::size_t i = 0; i < shown; ++i) text += (*resolved_files)[i] + "\n";
      if (resolved_files->size() > shown)
        text += "...（还有 " + std::to_string(resolved_files->size() - shown) + " 个文件未显示）\n";
      status = "待处理文件：" + std::to_string(resolved_files->size()) + " 个";
    }
    // One insert for the whole text keeps the redraw cheap.
    tk.call({txt_files, "insert", "end", text});
    tk.call({lbl_file_status, "configure", "-text", status});
  } catch (...) {
    // A failure while drawing leaves the list as it stands.
  }
  // Outside the try, so the list is locked again even when the drawing failed halfway.
  _set_widget_state(txt_files, true);
}

// Touches no Tcl, which the interpreter wrapper refuses from a foreign thread. The text reaches
// the pane at the next after_poll.
void App::log(std::string msg) { queue.put(std::move(msg)); }

void App::after_poll() {
  // Re-arm first, once: a direct call (or a failing draw) never leaves two pumps or none.
  tk.cancel_after(poll_timer_);
  poll_timer_ = tk.after(POLL_INTERVAL_MS, [this] { after_poll(); });
  // Consecutive lines are gathered into one insert, so a burst of log lines costs one redraw and
  // one scroll instead of one per line.
  std::string pending;
  auto flush = [&] {
    if (pending.empty()) return;
    tk.call({txt, "insert", "end", pending});
    tk.call({txt, "see", "end"});
    pending.clear();
  };
  for (auto& item : queue.drain()) {
    if (item.kind == LogItem::Kind::run_finished) {
      // Lines queued ahead of the finish marker are shown before the run is wound up, which keeps
      // the log in order.
      flush();
      _on_run_finished();
    } else {
      pending += item.text;
      pending += '\n';
    }
  }
  flush();
  // Checked after the queue is emptied, so a change that _on_run_finished makes to the flag
  // already counts in this tick.
  if (showing_run_) _show_progress(true);
}

}  // namespace dedup::window
