// Entry point: creates the interpreter, initialises Tk, loads drag and drop (tkdnd on Linux),
// builds App and runs the event loop until the window is closed.
#include <tcl.h>
#include <tk.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "common/time_zone.h"
#include "window/app.h"
#include "window/dialogs.h"
#include "window/script_library.h"
#include "window/tcl_interp.h"

int main(int /*argc*/, char** argv) {
  using namespace dedup::window;
  dedup::read_time_zone_once();  // before the first thread
  use_bundled_script_libraries();
  Tcl_FindExecutable(argv[0]);
  Interp tk;
  try {
    tk.init_tcl();
    tk.init_tk();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  tk.report_background_errors_to_stderr();
#ifdef _WIN32
  // The themed widgets look like the system's own: Tk's Windows theme (vista, or xpnative where
  // the visual styles are off), which Tk picks by default; named here so that no other default
  // can take its place.
  try {
    tk.eval_literal(
        "foreach t {vista xpnative winnative} {"
        " if {$t in [ttk::style theme names]} { ttk::style theme use $t; break } }");
  } catch (const std::exception&) {
    // No Windows theme to be had: Tk's own default draws the same widgets.
  }
#endif
  try {
    use_utf8_file_names(tk);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  }
  try {
    use_chinese_dialog_texts(tk);
  } catch (const std::exception&) {
    // The dialogs then keep the locale's language; the window works the same.
  }
#ifdef _WIN32
  DND_AVAILABLE = true;  // Windows' own drops, taken by App itself
#else
  try {
    tk.call({"package", "require", "tkdnd"});
    DND_AVAILABLE = true;
  } catch (...) {
    DND_AVAILABLE = false;  // the window works without drops
  }
#endif

  TkDialogs dialogs(tk, ".");
  App app(tk, ".", dialogs);
  Tk_MainLoop();

  // Closing the window ends the process at once; a run in progress is abandoned where it stands.
  if (app.worker_running.load()) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}
