// Interp: the thin C++ face of one Tcl interpreter: word-list calls, variables, C++ commands,
// timers and the owner-thread check. Knows nothing of this application.
#pragma once

#include <tcl.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "window/tcl_obj.h"

namespace dedup::window {

/// A Tcl call failed; what() is the interpreter's result text.
class TclError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// A C++ command body: gets the words after the command name, as UTF-8 texts. A thrown exception
/// becomes the command's TCL_ERROR with what() as the result; it never crosses Tcl's C frames.
using CommandHandler = std::function<void(const std::vector<std::string>& args)>;

/// Owns one interpreter (deleted with it). Every call checks that it comes from the thread that
/// created the interpreter. Thread: the creating thread only.
class Interp {
 public:
  /// Creates a fresh interpreter (Tcl_CreateInterp); no library scripts are loaded yet.
  Interp();
  ~Interp();
  Interp(const Interp&) = delete;
  Interp& operator=(const Interp&) = delete;

  /// Loads Tcl's library scripts (Tcl_Init). Throws: TclError.
  void init_tcl();
  /// Initialises Tk, which creates the main window ".". Throws: TclError (e.g. no display).
  void init_tk();

  Tcl_Interp* raw() const noexcept { return interp_.get(); }

  /// Evaluates one command made of these words, each passed as its own Tcl_Obj, at global level:
  /// brackets, braces, "$" and blanks in a word stay literal. Returns the result's string form.
  /// Throws: TclError with the interpreter's message.
  std::string call(std::initializer_list<TclObj> words);
  std::string call(const std::vector<TclObj>& words);
  /// The same, returning the result object (for list results).
  TclObj call_obj(const std::vector<TclObj>& words);

  /// Evaluates a script written in our own source (never one that holds outside text).
  /// Throws: TclError.
  std::string eval_literal(const char* script);

  /// The elements of a Tcl list. Throws: TclError when `list` is not a well-formed list.
  std::vector<std::string> list_elements(const TclObj& list);

  /// Sets a global (or namespace-qualified) variable with Tcl_SetVar2Ex; write traces run.
  /// Throws: TclError when a trace fails.
  void set_var(const std::string& name, std::string_view value);
  /// The variable's value, or "" when it does not exist.
  std::string get_var(const std::string& name);
  bool var_exists(const std::string& name);

  /// Creates (or replaces) the command `name` running `handler`; the handler is freed with the
  /// command.
  void create_command(const std::string& name, CommandHandler handler);
  void delete_command(const std::string& name);

  /// Runs `fn` once after `ms` milliseconds on the event loop; returns an id for cancel_after.
  /// An exception from `fn` becomes a background error.
  std::uint64_t after(int ms, std::function<void()> fn);
  /// Cancels a pending after(); an id that already ran is ignored.
  void cancel_after(std::uint64_t id);

  /// Routes background errors (failing -command callbacks, bind scripts, traces) to the standard
  /// error output, one report each, instead of Tk's error dialog.
  void report_background_errors_to_stderr();

  /// Throws std::logic_error when called from any thread but the creating one.
  void assert_owner_thread() const;

 private:
  struct Deleter {
    void operator()(Tcl_Interp* ip) const noexcept;
  };
  struct Pending;
  static void fire_timer(ClientData cd);

  std::unique_ptr<Tcl_Interp, Deleter> interp_;
  std::thread::id owner_;
  std::uint64_t next_timer_id_ = 1;
  std::map<std::uint64_t, std::unique_ptr<Pending>> timers_;
};

}  // namespace dedup::window
