// App: the main window, every widget and all input state; the run control lives in app_run.cpp, the
// progress bar in app_progress.cpp and the drop targets in app_dnd.cpp.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/log_queue.h"
#include "common/snapshot.h"
#include "common/stop_flag.h"
#include "engine/plan_placement.h"
#include "engine/run_frame.h"
#include "engine/run_progress.h"
#include "window/dialogs.h"
#include "window/tcl_interp.h"
#include "window/run_estimate.h"

namespace dedup::window {

class FileDrops;

/// The publisher's home page, shown at the end of the window title.
inline constexpr std::string_view APP_HOME = "https://xiuhe-docs.example.org";
inline const std::string APP_TITLE = "岫禾文档批量去重工具  " + std::string(APP_HOME);

/// True when drops work: on Linux once main has loaded tkdnd, on Windows always (its own drops).
/// Main sets it before building App.
inline bool DND_AVAILABLE = false;

inline constexpr std::string_view INFO_TEXT_DND =
    "提示：可将文件/文件夹拖入“文件列表/拖入区”，或使用上方按钮选择；支持多选。";
#ifdef _WIN32
// Windows' own drops need nothing installed; should they fail, the buttons are the way.
inline const std::string INFO_TEXT_NO_DND = "提示：使用上方按钮添加文件/文件夹；支持多选。";
#else
/// The drag-and-drop extension and the command that installs it on this platform.
inline constexpr std::string_view DND_INSTALL_HINT = "tkdnd：sudo apt install tkdnd";
inline const std::string INFO_TEXT_NO_DND =
    "提示：使用上方按钮添加文件/文件夹。若需拖拽，请先安装 " + std::string(DND_INSTALL_HINT);
#endif

/// How many resolved paths the list pane shows before the line that counts the rest.
inline constexpr std::size_t FILE_DISPLAY_LIMIT = 2000;

/// The window. Owns every widget (Tk path names below) and all input state.
/// Thread: the window's thread only, except log(), queue and stop_event.
class App {
 public:
  /// Builds the window inside the toplevel `root` ("." for the main window) and starts the log
  /// pump. Reads DND_AVAILABLE.
  App(Interp& tk, std::string root, Dialogs& dialogs);
  /// Stops the pump, deletes this window's commands and variables and destroys its widgets.
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  Interp& tk;
  Dialogs& dialogs;
  std::string root;  ///< the toplevel's path
  /// Shows a folder in the desktop's file manager (xdg-open, or the shell on Windows), started
  /// with an argument vector; tests put a recorder here. Throws: std::system_error.
  std::function<void(const std::string&)> folder_opener;

  // Names of the bound Tcl variables (namespace-qualified, one namespace per App).
  std::string var_src;     ///< primary source root; shown in no field
  std::string var_out;     ///< output folder
  std::string var_rep;     ///< duplicates folder
  std::string var_exts;    ///< extension filter, ".txt;.docx;.pdf" at start
  std::string var_rule;    ///< "content", "text" or "name"
  std::string var_action;  ///< "copy", "move" or "delete"
  std::string var_preview;  ///< "1": the run only previews what it would do
  /// The value of a bound variable ("" when it does not exist yet).
  std::string get(const std::string& var) const;
  /// Sets a bound variable; its traces run.
  void set(const std::string& var, std::string_view value);

  // Input state.
  std::vector<std::string> input_sources;   ///< absolute sources in the order added
  std::vector<std::string> source_roots;    ///< roots in order of first appearance
  // The resolved inputs are snapshots, never absent: a run shares them instead of copying every
  // path, and each resolution replaces them whole.
  /// Sorted by path normal form, no repeats.
  Snapshot<std::vector<std::string>> resolved_files{std::vector<std::string>{}};
  /// File -> the root it is mirrored from.
  Snapshot<engine::FileRoots> root_for_file{engine::FileRoots{}};
  /// Root -> alias folder in the output.
  Snapshot<engine::PathMap> root_alias{engine::PathMap{}};
  std::string _auto_out;                    ///< output folder last filled in automatically
  std::string _auto_rep;                    ///< duplicates folder last filled in automatically
  bool _ui_locked = false;                  ///< inputs locked by a run
  int _row = 0;                             ///< next free grid row while building

  // Run state shared with the worker.
  LogQueue queue;
  StopFlag stop_event;
  std::thread worker;
  std::atomic<bool> worker_running{false};  ///< true from the worker's start to its last item
  engine::RunProgress progress;             ///< counted by the worker, shown by the pump
  /// The environment each run works in: the real disk and extractors; tests put a slowed one here.
  std::function<engine::Env()> run_env = engine::real_env;

  // Tk path names of the widgets.
  std::string lbl_info;
  std::string frm_files;
  std::string txt_files;
  std::string lbl_file_status;
  std::string btn_add_files;
  std::string btn_add_folder;
  std::string btn_clear_inputs;
  std::string ent_out;
  std::string btn_choose_out;
  std::string ent_rep;
  std::string btn_choose_rep;
  std::string frm_options;
  std::string ent_ext;
  std::string rb_rule_content;
  std::string rb_rule_text;
  std::string rb_rule_name;
  std::string rb_action_copy;
  std::string rb_action_move;
  std::string rb_action_delete;
  std::string chk_preview;
  std::string frm_buttons;
  std::string btn_start;
  std::string btn_stop;
  std::string btn_open_out;
  std::string btn_open_rep;
  std::string frm_progress;
  std::string bar_progress;  ///< the progress bar
  std::string lbl_progress;  ///< the status line beside it
  std::string frm_log;
  std::string txt;

  /// Creates the Tcl command "<this App's namespace>::<name>" running `fn`; returns its full name,
  /// which is one safe word for -command options and bind scripts.
  std::string make_command(std::string_view name, CommandHandler fn);
  /// Sets a widget's -state ("normal" or "disabled"); failures are ignored.
  void _set_widget_state(const std::string& widget, bool disabled) noexcept;

  // Window and options (app.cpp).
  /// The red information label: how to add files.
  void _build_info_label();
  /// The file list frame: tool bar, list pane with scroll bars, status label.
  void _build_file_list();
  /// The output and duplicates folder rows.
  void _build_folder_rows();
  /// Options: extension filter, rule and action (with the preview switch).
  void _build_options();
  /// The button bar, whose last column the progress bar fills.
  void _build_button_bar();
  /// The log pane, the last row, which grows with the window.
  void _build_log_pane();
  /// One labelled folder row on the next free row; returns (entry field, choose button).
  std::pair<std::string, std::string> _build_path_row(const std::string& label,
                                                       const std::string& var,
                                                       std::function<void()> chooser,
                                                       bool allow_choose,
                                                       std::function<void()> on_change = {});
  /// Opens the window at least as large as its widgets ask for, and sets the minimum size below
  /// which a control would disappear. Called once the widgets stand.
  void _fit_window_to_widgets();
  void _sync_action_state();
  void choose_out();
  void choose_rep();
  /// Creates the folder when missing and shows it in the file manager.
  /// Throws: FileError when creating fails, std::system_error when the opener cannot start.
  void open_out();
  void open_rep();

  // Input sources (app.cpp).
  void choose_src();
  void choose_files();
  /// Adds each path as given, or, when nothing stands there, as safe_unbraced_path cleans it; a
  /// path that names no file or folder, or one already in the list, gets one "⚠️" log line.
  void add_inputs(const std::vector<std::string>& paths);
  void clear_inputs();
  void _on_ext_change();
  void _resolve_files();
  void _refresh_file_display();
  void _on_src_change();

  // Log pump (app.cpp).
  /// Puts one line on the log queue. Thread: any.
  void log(std::string msg);
  /// Drains the queue into `txt` (a line end after each line, scrolled to the end), calls
  /// _on_run_finished() for a run_finished item, and re-arms itself after 100 ms.
  void after_poll();

  // Progress (app_progress.cpp).
  /// The progress bar and its status line between the button bar and the log.
  void _build_progress_row();
  /// Shows the counters of the run in `progress`; `running`: the estimate takes the reading and
  /// the bar may move on its own before the first stage. Once a run has ended, the bar stays as it
  /// last showed (full when the run finished) and the line ends with the run's outcome.
  void _show_progress(bool running);

  // Run control (app_run.cpp).
  void on_start();
  void on_stop();
  void _set_inputs_state(bool disabled);
  /// On the window's thread after a worker's last item: restores the idle controls.
  void _on_run_finished();

  // Drop targets (app_dnd.cpp).
  /// Registers the list (frm_files and txt_files), ent_out and ent_rep as drop targets; called
  /// when DND_AVAILABLE.
  void _register_drop_targets();
  /// The paths of a drop's data: the elements of the Tcl list tkdnd hands over (data that is no
  /// well-formed list is read with parse_dnd_paths), or the whole text when it names a file or
  /// folder itself.
  std::vector<std::string> _dropped_paths(const std::string& data);
  /// A drop's paths, and its data as a log line shows it.
  struct Drop {
    std::vector<std::string> paths;
    std::string text;
  };
  /// The drop a handler's arguments describe: how the data reads ("tkdnd" for tkdnd's text,
  /// "paths" for FILE_DROP_EVENT's list), then the data. Throws: TclError, std::invalid_argument.
  Drop _read_drop(const std::vector<std::string>& args);
  /// True, after a log line saying so, while a run goes on: a drop then changes nothing.
  bool _drop_refused_during_run();

 private:
  std::string child(const std::string& parent, std::string_view name) const;
  void _open_folder_field(const std::string& var);

  std::string ns_;                 // this App's Tcl namespace
  bool action_ready_ = false;      // var_action exists (construction reached it)
  std::uint64_t poll_timer_ = 0;   // pending after_poll
  bool showing_run_ = false;       // the pump shows the progress of a run
  bool bar_moving_ = false;        // the bar moves on its own (before the first stage)
  RunEstimate estimate_;           // of the run under way
  Estimate last_estimate_;         // its last answer, which a run's end keeps
  std::shared_ptr<FileDrops> file_drops_;  // Windows' own drops onto this window; none on Linux
};

}  // namespace dedup::window
