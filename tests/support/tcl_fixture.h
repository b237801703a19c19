// Tk for window tests: one interpreter per test process (Tk misbehaves when several are created
// and deleted), a scripted stand-in for the dialogs, and a toplevel per test.
#pragma once

#include <gtest/gtest.h>
#include <tcl.h>

#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "window/dialogs.h"
#include "window/tcl_interp.h"

namespace dedup::testing {

/// Initialises Tcl's process-wide state (encodings, library path) once.
inline void init_tcl_process() {
  static const bool done = [] {
    Tcl_FindExecutable(nullptr);
    return true;
  }();
  (void)done;
}

/// The process's Tk interpreter with its main window withdrawn, or null when there is no display
/// (or Tk cannot start); background errors go to the standard error output.
inline window::Interp* shared_tk() {
  static std::unique_ptr<window::Interp> tk = []() -> std::unique_ptr<window::Interp> {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return nullptr;
    init_tcl_process();
    auto interp = std::make_unique<window::Interp>();
    try {
      interp->init_tcl();
      interp->init_tk();
      interp->report_background_errors_to_stderr();
      interp->call({"wm", "withdraw", "."});
    } catch (const std::exception&) {
      return nullptr;
    }
    return interp;
  }();
  return tk.get();
}

/// Answers dialogs from queues and records every question.
class ScriptedDialogs : public window::Dialogs {
 public:
  std::deque<std::string> folders;                  ///< next ask_folder answers ("" = cancel)
  std::deque<std::vector<std::string>> file_lists;  ///< next ask_open_files answers
  std::deque<bool> answers;                         ///< next ask_yes_no answers
  std::vector<std::string> titles;                  ///< title of every dialog asked, in order
  std::vector<std::string> texts;                   ///< text of every warning or question
  std::vector<window::FileType> last_filetypes;

  std::string ask_folder(const std::string& title) override {
    titles.push_back(title);
    return pop(folders, std::string());
  }
  std::vector<std::string> ask_open_files(const std::string& title,
                                          const std::vector<window::FileType>& types) override {
    titles.push_back(title);
    last_filetypes = types;
    return pop(file_lists, std::vector<std::string>());
  }
  void show_warning(const std::string& title, const std::string& text) override {
    titles.push_back(title);
    texts.push_back(text);
  }
  bool ask_yes_no(const std::string& title, const std::string& text) override {
    titles.push_back(title);
    texts.push_back(text);
    return pop(answers, false);
  }

 private:
  template <class T>
  static T pop(std::deque<T>& q, T fallback) {
    if (q.empty()) return fallback;
    T v = std::move(q.front());
    q.pop_front();
    return v;
  }
};

/// A fresh toplevel for each test on the shared Tk; skips the test where no display exists.
class TkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tk_ = shared_tk();
    if (tk_ == nullptr) GTEST_SKIP() << "no display for Tk";
    static int count = 0;
    top_ = ".test" + std::to_string(++count);
    tk_->call({"toplevel", top_});
  }
  void TearDown() override {
    if (tk_ != nullptr) tk_->call({"destroy", top_});
  }
  window::Interp& tk() { return *tk_; }
  const std::string& top() const { return top_; }

 private:
  window::Interp* tk_ = nullptr;
  std::string top_;
};

}  // namespace dedup::testing
