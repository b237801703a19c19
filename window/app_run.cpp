// Run control: on_start, on_stop, the input lock and the end of a run.
#include "window/app.h"

namespace dedup::window {

void App::on_start() {}
void App::on_stop() {}
void App::_set_inputs_state(bool disabled) { _ui_locked = disabled; }
void App::_on_run_finished() {}

}  // namespace dedup::window
