// Drop targets: the file list pane and the two folder fields.
#include "window/app.h"

namespace dedup::window {

void App::_register_drop_targets() {}

}  // namespace dedup::window
