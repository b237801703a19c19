// TkDialogs: Tk's folder chooser, multiple-file chooser and message boxes.
#include "window/dialogs.h"

#include "window/tcl_interp.h"

namespace dedup::window {

void use_chinese_dialog_texts(Interp& tk) {
  tk.call({"package", "require", "msgcat"});
  tk.call({"::msgcat::mclocale", "zh_cn"});
}

std::string TkDialogs::ask_folder(const std::string& title) {
  return tk_.call({"tk_chooseDirectory", "-parent", parent_, "-title", title});
}

std::vector<std::string> TkDialogs::ask_open_files(const std::string& title,
                                                   const std::vector<FileType>& filetypes) {
  TclList types;
  for (const auto& [name, patterns] : filetypes) types.add(TclList{name, patterns});
  TclObj chosen = tk_.call_obj(
      {"tk_getOpenFile", "-parent", parent_, "-title", title, "-multiple", "1", "-filetypes", types});
  return tk_.list_elements(chosen);
}

void TkDialogs::show_warning(const std::string& title, const std::string& text) {
  tk_.call({"tk_messageBox", "-parent", parent_, "-icon", "warning", "-type", "ok", "-title", title,
            "-message", text});
}

bool TkDialogs::ask_yes_no(const std::string& title, const std::string& text) {
  return tk_.call({"tk_messageBox", "-parent", parent_, "-icon", "question", "-type", "yesno",
                   "-title", title, "-message", text}) == "yes";
}

}  // namespace dedup::window
