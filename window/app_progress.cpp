// The progress bar and its status line: built between the button bar and the log, and fed by the
// log pump from the counters the run's stages advance (never from log lines).
#include <chrono>
#include <iostream>

#include "window/app.h"
#include "window/progress_view.h"

namespace dedup::window {

namespace {

/// How long the bar takes for one step while it moves without a total, in milliseconds.
constexpr const char* BAR_STEP_MS = "20";

double seconds_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void App::_build_progress_row() {
  // The bar fills the button bar beside the buttons; the status line has a row of its own, the
  // window's whole width, so that its longest text fits even in the smallest window.
  bar_progress = child(frm_buttons, "bar_progress");
  tk.call({"ttk::progressbar", bar_progress, "-orient", "horizontal", "-length", "160", "-mode",
           "determinate", "-maximum", std::to_string(PROGRESS_BAR_MAXIMUM), "-value", "0"});
  tk.call({"grid", bar_progress, "-row", "0", "-column", "4", "-sticky", "ew", "-padx", "12 4"});
  tk.call({"grid", "columnconfigure", frm_buttons, "4", "-weight", "1"});
  frm_progress = child(root, "frm_progress");
  tk.call({"ttk::frame", frm_progress});
  tk.call({"grid", frm_progress, "-row", "6", "-column", "0", "-columnspan", "4", "-sticky", "ew",
           "-padx", "10", "-pady", "0 4"});
  lbl_progress = child(frm_progress, "lbl_progress");
  tk.call({"ttk::label", lbl_progress, "-text", "", "-anchor", "w"});
  tk.call({"pack", lbl_progress, "-side", "left", "-fill", "x", "-expand", "1", "-padx", "4"});
}

void App::_show_progress(bool running) {
  const engine::StageCounts counts = progress.read();
  if (running) last_estimate_ = estimate_.update(seconds_now(), counts);
  const engine::RunOutcome outcome =
      running ? engine::RunOutcome::running : progress.outcome();
  const ProgressView view = progress_view(counts, last_estimate_, outcome, progress.failed_files());
  try {
    const bool move = running && !view.determinate;
    if (move != bar_moving_) {
      if (move) {
        tk.call({bar_progress, "configure", "-mode", "indeterminate"});
        tk.call({bar_progress, "start", BAR_STEP_MS});
      } else {
        tk.call({bar_progress, "stop"});
      }
      bar_moving_ = move;
    }
    if (view.determinate) {
      tk.call({bar_progress, "configure", "-mode", "determinate", "-value",
               std::to_string(view.value)});
    }
    tk.call({lbl_progress, "configure", "-text", view.status});
  } catch (const std::exception& e) {
    // The widgets are gone while the window closes; the run goes on regardless.
    std::cerr << "progress not shown: " << e.what() << "\n";
  }
}

}  // namespace dedup::window
