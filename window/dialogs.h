// Dialogs: the folder, file and message boxes the window asks; TkDialogs shows Tk's own.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace dedup::window {

class Interp;

/// (name shown, patterns separated by blanks), e.g. {"TXT", "*.txt"}.
using FileType = std::pair<std::string, std::string>;

/// The boxes the window asks. Tests pass a scripted fake. Thread: the window's thread.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  /// A folder chooser; "" when cancelled.
  virtual std::string ask_folder(const std::string& title) = 0;
  /// A chooser of several existing files; empty when cancelled.
  virtual std::vector<std::string> ask_open_files(const std::string& title,
                                                  const std::vector<FileType>& filetypes) = 0;
  /// A warning box with one OK button.
  virtual void show_warning(const std::string& title, const std::string& text) = 0;
  /// A yes/no question; true for yes.
  virtual bool ask_yes_no(const std::string& title, const std::string& text) = 0;
};

/// Has Tk's own dialogs (message boxes, file and folder choosers) speak Simplified Chinese, from
/// the catalogue that Tk ships, whatever the system's locale. Throws: TclError.
void use_chinese_dialog_texts(Interp& tk);

/// Has Tcl take file names (in the dialogs, glob, file) as UTF-8 whatever the locale: on Linux
/// under LANG=C it would take them as iso8859-1. Does nothing on Windows. Throws: TclError.
void use_utf8_file_names(Interp& tk);

/// tk_chooseDirectory, tk_getOpenFile -multiple and tk_messageBox over `parent`, every text
/// passed as its own word.
class TkDialogs : public Dialogs {
 public:
  TkDialogs(Interp& tk, std::string parent) : tk_(tk), parent_(std::move(parent)) {}
  std::string ask_folder(const std::string& title) override;
  std::vector<std::string> ask_open_files(const std::string& title,
                                          const std::vector<FileType>& filetypes) override;
  void show_warning(const std::string& title, const std::string& text) override;
  bool ask_yes_no(const std::string& title, const std::string& text) override;

 private:
  Interp& tk_;
  std::string parent_;
};

}  // namespace dedup::window
