// Interp: word-list calls, variables, C++ commands behind an exception firewall, and timers.
#include "window/tcl_interp.h"

#include <tk.h>

#include <cstdio>

namespace dedup::window {

namespace {

// The loop starts at 1 because objv[0] is the command's own name: `cmd a b` comes with objc 3 and
// gives two words. The guard in reserve keeps an objc of 0 from turning into a huge unsigned size.
std::vector<std::string> words_of(int objc, Tcl_Obj* const objv[]) {
  std::vector<std::string> words;
  words.reserve(static_cast<std::size_t>(objc > 1 ? objc - 1 : 0));
  for (int i = 1; i < objc; ++i) words.push_back(TclObj(objv[i]).str());
  return words;
}

// The only way from Tcl into C++ handlers: no exception ever crosses Tcl's C frames.
int trampoline(ClientData cd, Tcl_Interp* ip, int objc, Tcl_Obj* const objv[]) {
  // The words are built inside the try as well, so a failed allocation there also ends as a Tcl
  // error.
  try {
    (*static_cast<CommandHandler*>(cd))(words_of(objc, objv));
    return TCL_OK;
  } catch (const std::exception& e) {
    Tcl_SetObjResult(ip, Tcl_NewStringObj(e.what(), -1));
  } catch (...) {
    Tcl_SetObjResult(ip, Tcl_NewStringObj("unknown C++ exception", -1));
  }
  return TCL_ERROR;
}

// Tcl runs this when the command is deleted or replaced, or goes with its interpreter; it frees
// what create_command allocated.
void delete_handler(ClientData cd) { delete static_cast<CommandHandler*>(cd); }

// Background error handler: "bgerror-style" report on the standard error output, no dialog.
int report_to_stderr(ClientData, Tcl_Interp* ip, int objc, Tcl_Obj* const objv[]) {
  const char* message = objc > 1 ? Tcl_GetString(objv[1]) : "";
  std::fprintf(stderr, "Exception in Tk callback: %s\n", message);
  if (objc > 2) {
    Tcl_Obj* key = Tcl_NewStringObj("-errorinfo", -1);
    // A new object has a count of zero, so this reference is what lets the decrement below free
    // it. The value found is only borrowed from the dictionary and is not released.
    Tcl_IncrRefCount(key);
    Tcl_Obj* info = nullptr;
    if (Tcl_DictObjGet(ip, objv[2], key, &info) == TCL_OK && info != nullptr)
      std::fprintf(stderr, "%s\n", Tcl_GetString(info));
    Tcl_DecrRefCount(key);
  }
  std::fflush(stderr);
  // Clears any message a failed lookup left, so the handler ends with an empty result.
  Tcl_ResetResult(ip);
  return TCL_OK;
}

}  // namespace

// Tcl holds this record's bare address as client data, so it lives on the heap and stays put while
// timers_ owns it; the id leads fire_timer back to its map entry.
struct Interp::Pending {
  Interp* owner = nullptr;
  std::uint64_t id = 0;
  Tcl_TimerToken token = nullptr;
  std::function<void()> fn;
};

void Interp::Deleter::operator()(Tcl_Interp* ip) const noexcept { Tcl_DeleteInterp(ip); }

Interp::Interp() : interp_(Tcl_CreateInterp()), owner_(std::this_thread::get_id()) {}

Interp::~Interp() {
  // Timer handlers belong to the thread, not to the interpreter, and would outlive it, firing with
  // a pointer to a freed Pending.
  for (auto& [id, pending] : timers_) Tcl_DeleteTimerHandler(pending->token);
}

void Interp::init_tcl() {
  assert_owner_thread();
  if (Tcl_Init(raw()) != TCL_OK) throw TclError(Tcl_GetStringResult(raw()));
}

void Interp::init_tk() {
  assert_owner_thread();
  if (Tk_Init(raw()) != TCL_OK) throw TclError(Tcl_GetStringResult(raw()));
}

std::string Interp::call(std::initializer_list<TclObj> words) {
  return call_obj(std::vector<TclObj>(words)).str();
}

std::string Interp::call(const std::vector<TclObj>& words) { return call_obj(words).str(); }

TclObj Interp::call_obj(const std::vector<TclObj>& words) {
  assert_owner_thread();
  std::vector<Tcl_Obj*> objv;
  objv.reserve(words.size());
  // These pointers are borrowed: the handles in `words` keep the objects alive throughout the
  // evaluation.
  for (const auto& w : words) objv.push_back(w.get());
  // Tcl 8.6: objc is int (Tcl 9: Tcl_Size); this is the one narrowing.
  if (Tcl_EvalObjv(raw(), static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL) != TCL_OK)
    throw TclError(Tcl_GetStringResult(raw()));
  // The handle takes its own reference, so the result survives the next command, which replaces
  // the interpreter's.
  return TclObj(Tcl_GetObjResult(raw()));
}

std::string Interp::eval_literal(const char* script) {
  assert_owner_thread();
  if (Tcl_EvalEx(raw(), script, -1, TCL_EVAL_GLOBAL) != TCL_OK)
    throw TclError(Tcl_GetStringResult(raw()));
  return Tcl_GetStringResult(raw());
}

std::vector<std::string> Interp::list_elements(const TclObj& list) {
  assert_owner_thread();
  int count = 0;
  Tcl_Obj** items = nullptr;
  // `items` points into the list's own storage, so the texts are copied out before anything else
  // can change the list.
  if (Tcl_ListObjGetElements(raw(), list.get(), &count, &items) != TCL_OK)
    throw TclError(Tcl_GetStringResult(raw()));
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out.push_back(TclObj(items[i]).str());
  return out;
}

void Interp::set_var(const std::string& name, std::string_view value) {
  assert_owner_thread();
  TclObj v(value);
  // TCL_LEAVE_ERR_MSG puts the reason into the result, which the exception below reads.
  if (Tcl_SetVar2Ex(raw(), name.c_str(), nullptr, v.get(), TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG) ==
      nullptr)
    throw TclError(Tcl_GetStringResult(raw()));
}

std::string Interp::get_var(const std::string& name) {
  assert_owner_thread();
  // Without TCL_LEAVE_ERR_MSG a missing variable leaves the interpreter's result alone. It reads
  // the same as an empty one; var_exists tells them apart.
  Tcl_Obj* v = Tcl_GetVar2Ex(raw(), name.c_str(), nullptr, TCL_GLOBAL_ONLY);
  return v == nullptr ? std::string() : TclObj(v).str();
}

bool Interp::var_exists(const std::string& name) {
  assert_owner_thread();
  return Tcl_GetVar2Ex(raw(), name.c_str(), nullptr, TCL_GLOBAL_ONLY) != nullptr;
}

void Interp::create_command(const std::string& name, CommandHandler handler) {
  assert_owner_thread();
  Tcl_CreateObjCommand(raw(), name.c_str(), trampoline, new CommandHandler(std::move(handler)),
                       delete_handler);
}

void Interp::delete_command(const std::string& name) {
  assert_owner_thread();
  Tcl_DeleteCommand(raw(), name.c_str());
}

void Interp::fire_timer(ClientData cd) {
  auto* pending = static_cast<Pending*>(cd);
  Interp* self = pending->owner;
  // Take ownership first: the callback may schedule or cancel timers.
  auto node = self->timers_.extract(pending->id);
  try {
    // The extracted node owns the callable until this function returns, so `fn` may even cancel
    // its own id, which is no longer found.
    node.mapped()->fn();
  } catch (const std::exception& e) {
    // The result must be set first, since Tcl_BackgroundException takes its message from there.
    Tcl_SetObjResult(self->raw(), Tcl_NewStringObj(e.what(), -1));
    Tcl_BackgroundException(self->raw(), TCL_ERROR);
  } catch (...) {
    Tcl_SetObjResult(self->raw(), Tcl_NewStringObj("unknown C++ exception", -1));
    Tcl_BackgroundException(self->raw(), TCL_ERROR);
  }
}

std::uint64_t Interp::after(int ms, std::function<void()> fn) {
  assert_owner_thread();
  auto pending = std::make_unique<Pending>();
  pending->owner = this;
  pending->id = next_timer_id_++;
  pending->fn = std::move(fn);
  // The timer cannot fire before the map holds it, even with 0 ms, because Tcl runs timers only
  // from the event loop. Moving the unique_ptr leaves the record's address unchanged.
  pending->token = Tcl_CreateTimerHandler(ms, fire_timer, pending.get());
  // Read before the move below empties `pending`.
  std::uint64_t id = pending->id;
  timers_.emplace(id, std::move(pending));
  return id;
}

void Interp::cancel_after(std::uint64_t id) {
  assert_owner_thread();
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  // Tcl must let go of the pointer before the erase frees the record.
  Tcl_DeleteTimerHandler(it->second->token);
  timers_.erase(it);
}

void Interp::report_background_errors_to_stderr() {
  assert_owner_thread();
  Tcl_CreateObjCommand(raw(), "::dedup_report_background_error", report_to_stderr, nullptr,
                       nullptr);
  // The empty word names the current interpreter.
  call({"interp", "bgerror", "", "::dedup_report_background_error"});
}

void Interp::assert_owner_thread() const {
  if (std::this_thread::get_id() != owner_)
    throw std::logic_error("Tcl interpreter used from a thread that does not own it");
}

}  // namespace dedup::window
