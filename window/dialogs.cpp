// TkDialogs: Tk's folder chooser, multiple-file chooser and message boxes.
#include "window/dialogs.h"

#include "window/tcl_interp.h"

namespace dedup::window {

void use_chinese_dialog_texts(Interp& tk) {
  tk.call({"package", "require", "msgcat"});
  tk.call({"::msgcat::mclocale", "zh_cn"});
  // The file chooser asks for this text with two blanks before "does", which Tk's catalogue
  // lacks, so the message came out in English.
  tk.call({"namespace", "eval", "::tk",
           TclList{"::msgcat::mcset", "zh_cn", "File \"%1$s\"  does not exist.",
                   "文件 \"%1$s\" 不存在。"}});
}

void use_utf8_file_names(Interp& tk) {
#ifdef _WIN32
  (void)tk;  // Tcl names files through the wide API there
#else
  // Under LANG=C the system encoding is iso8859-1, and the dialogs would garble every Chinese
  // name they list or return; names on this system are UTF-8 whatever the locale says.
  if (Tcl_SetSystemEncoding(tk.raw(), "utf-8") != TCL_OK) {
    throw TclError(Tcl_GetStringResult(tk.raw()));
  }
#endif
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
