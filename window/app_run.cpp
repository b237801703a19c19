// Run control: on_start with its checks and confirmations, on_stop, the input lock and the end of
// a run handed back to the window's thread.
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "common/file_system.h"
#include "common/path_forms.h"
#include "common/text_forms.h"
#include "window/app.h"
#include "window/inputs.h"
#include "window/run_control.h"

namespace dedup::window {

void App::on_start() {
  // One worker at a time: from locking until the run's end is handled, the start button is
  // disabled, and a direct call is refused too.
  if (_ui_locked || worker_running.load()) return;

  std::string src = strip_white_space(get(var_src));
  std::string out = strip_white_space(get(var_out));
  std::string rep = strip_white_space(get(var_rep));
  const Snapshot<std::vector<std::string>> files = resolved_files;

  if (files->empty()) {
    dialogs.show_warning(TITLE_NOTICE, TEXT_NO_FILES);
    return;
  }

  if (src.empty() || real_file_system().kind(src) != FileKind::folder) {
    src = folder_of(absolute_form(files->front()));
    set(var_src, src);
    _on_src_change();
  }

  if (out.empty() || rep.empty()) {
    const DefaultFolders d = derive_out_and_repeat(src);
    if (strip_white_space(get(var_out)).empty()) set(var_out, d.out_dir);
    if (strip_white_space(get(var_rep)).empty()) set(var_rep, d.repeat_dir);
    out = strip_white_space(get(var_out));
    rep = strip_white_space(get(var_rep));
  }

  const std::string report_dir = report_folder_of(src);

  if (folders_inside_sources(out, rep, source_roots, src)) {
    dialogs.show_warning(TITLE_NOTICE, TEXT_INSIDE_SOURCE);
    return;
  }

  // A preview touches nothing, so it asks no confirmation, whatever the action.
  const bool preview = get(var_preview) == "1";
  std::vector<std::string> exts = parse_exts(get(var_exts));
  if (exts.empty() && !preview && !dialogs.ask_yes_no(TITLE_CONFIRM, TEXT_EMPTY_FILTER)) return;

  stop_event.clear();
  _set_widget_state(btn_start, true);
  _set_widget_state(btn_stop, false);
  _set_inputs_state(true);

  std::string rule = settled_choice(get(var_rule), "content");
  const std::string action = settled_choice(get(var_action), "copy");
  const std::optional<engine::Mode> mode = engine::parse_mode(action);
  const auto unlock = [this] {
    _set_widget_state(btn_start, false);
    _set_widget_state(btn_stop, true);
    _set_inputs_state(false);
  };
  // Only the three radio values name an action; anything else must never be taken for one.
  if (!mode) {
    unlock();
    dialogs.show_warning(TITLE_NOTICE, std::string(TEXT_UNKNOWN_ACTION) + action);
    return;
  }

  // Asked only after locking, so the choices cannot change while the question is open.
  if (*mode == engine::Mode::delete_duplicates && !preview &&
      !dialogs.ask_yes_no(TITLE_CONFIRM, TEXT_CONFIRM_DELETE)) {
    unlock();
    return;
  }

  RunSnapshot snap{files,           root_for_file,  root_alias, std::move(src),
                   std::move(out),  std::move(rep), report_dir, std::move(exts),
                   std::move(rule), *mode,          preview};
  // A previous worker has already put its last item, so this join ends at once.
  if (worker.joinable()) worker.join();
  // Cleared here as well as by the run, so the pump never shows the last run's end as this one's.
  progress.start_run();
  estimate_.start(engine::parse_rule(snap.rule), snap.files->size());
  last_estimate_ = {};
  showing_run_ = true;
  _show_progress(true);
  engine::Env env = run_env();
  env.progress = &progress;
  worker_running.store(true);
  worker = std::thread([this, snap = std::move(snap), env = std::move(env)] {
    run_worker(snap, queue, stop_event, &worker_running, env);
  });
}

void App::on_stop() {
  if (!worker_running.load()) return;
  stop_event.set();
  log(LINE_STOP_REQUESTED);
}

void App::_set_inputs_state(bool disabled) {
  _ui_locked = disabled;
  for (const std::string* w :
       {&ent_out, &btn_choose_out, &ent_rep, &btn_choose_rep, &ent_ext, &rb_rule_content,
        &rb_rule_text, &rb_rule_name, &rb_action_copy, &rb_action_move, &rb_action_delete,
        &chk_preview, &btn_add_files, &btn_add_folder, &btn_clear_inputs}) {
    _set_widget_state(*w, disabled);
  }
  _sync_action_state();
}

void App::_on_run_finished() {
  // The bar and its line stay as the run left them: at the end, or where it stopped or failed.
  if (showing_run_) _show_progress(false);
  showing_run_ = false;
  _set_widget_state(btn_start, false);
  _set_widget_state(btn_stop, true);
  _set_inputs_state(false);
  // The worker cleared worker_running before its last item, so only its return is left.
  if (!worker_running.load() && worker.joinable()) worker.join();
}

}  // namespace dedup::window
