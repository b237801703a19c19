// Tk's own dialogs as TkDialogs shows them: with the Chinese catalogue every button is Chinese,
// whatever the process's locale.
#include "window/dialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/tcl_fixture.h"
#include "tests/support/temp_dir.h"
#include "window/tcl_interp.h"

namespace dedup::window {
namespace {

class ChineseDialogsTest : public testing::TkTest {
 protected:
  // The buttons (plain or themed) anywhere inside `w` that show a text, in stacking order; the
  // file chooser's "up" button shows only a picture.
  std::vector<std::string> text_buttons_in(const std::string& w) {
    std::vector<std::string> buttons;
    for (const auto& c : tk().list_elements(tk().call_obj({"winfo", "children", w}))) {
      const std::string cls = tk().call({"winfo", "class", c});
      if ((cls == "Button" || cls == "TButton") && !text_of(c).empty()) buttons.push_back(c);
      for (auto& b : text_buttons_in(c)) buttons.push_back(std::move(b));
    }
    return buttons;
  }
  std::string text_of(const std::string& button) { return tk().call({button, "cget", "-text"}); }

  // Once the dialog `name` shows over the test's window, notes its buttons' texts in `seen` and
  // presses the one that reads `press`.
  void answer_when_shown(const std::string& name, const std::string& press) {
    tk().after(20, [this, name, press] {
      const std::string dialog = top() + "." + name;
      if (tk().call({"winfo", "exists", dialog}) != "1" ||
          tk().call({"winfo", "ismapped", dialog}) != "1") {
        answer_when_shown(name, press);
        return;
      }
      std::string to_press;
      for (const auto& b : text_buttons_in(dialog)) {
        seen.push_back(text_of(b));
        if (seen.back() == press) to_press = b;
      }
      if (to_press.empty()) {
        tk().call({"destroy", dialog});  // never left open
      } else {
        tk().call({to_press, "invoke"});
      }
    });
  }

  std::vector<std::string> seen;
};

TEST_F(ChineseDialogsTest, EveryButtonOfTkDialogsIsChinese) {
  tk().call({"::msgcat::mclocale", "en"});  // as on an English system
  use_chinese_dialog_texts(tk());
  TkDialogs dialogs(tk(), top());
  struct Case {
    const char* name;
    const char* dialog;
    std::vector<std::string> buttons;
    const char* press;
    std::function<void()> show;
  };
  const Case cases[] = {
      {"warning", "__tk__messagebox", {"确定"}, "确定",
       [&] { dialogs.show_warning("提示", "文本"); }},
      {"yes or no", "__tk__messagebox", {"确定", "取消"}, "取消",
       [&] { EXPECT_FALSE(dialogs.ask_yes_no("确认", "确定继续吗？")); }},
      {"files", "__tk_filedialog", {"打开", "取消"}, "取消",
       [&] { EXPECT_TRUE(dialogs.ask_open_files("选择文件（可多选）", {{"TXT", "*.txt"}}).empty()); }},
      {"folder", "__tk_choosedir", {"确定", "取消"}, "取消",
       [&] { EXPECT_EQ(dialogs.ask_folder("选择文件夹"), ""); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seen.clear();
    answer_when_shown(c.dialog, c.press);
    c.show();
    for (const auto& b : c.buttons)
      EXPECT_NE(std::find(seen.begin(), seen.end(), b), seen.end()) << b;
    for (const auto& text : seen) {
      SCOPED_TRACE(text);
      EXPECT_TRUE(std::any_of(text.begin(), text.end(), [](char ch) { return ch & 0x80; }))
          << "a button without Chinese text";
    }
  }
}

// The file chooser's own message for a missing file is Chinese too.
TEST_F(ChineseDialogsTest, TheMissingFileMessageIsChinese) {
  use_chinese_dialog_texts(tk());
  const std::string shown = tk().call(
      {"namespace", "eval", "::tk",
       TclList{"::msgcat::mc", "File \"%1$s\"  does not exist.", "报告.txt"}});
  EXPECT_EQ(shown, "文件 \"报告.txt\" 不存在。");
}

#ifndef _WIN32
// Under LANG=C Tcl takes file names as iso8859-1, and a Chinese name came back garbled from the
// dialogs; once file names are UTF-8, a name read from the disk is the name written.
TEST_F(ChineseDialogsTest, FileNamesAreUtf8WhateverTheLocale) {
  testing::TempDir dir;
  const std::string name = "输出 {目录} 甲";
  dir.write(name + "/a.txt", "a");
  const std::string before = tk().call({"encoding", "system"});
  tk().call({"encoding", "system", "iso8859-1"});  // as LANG=C sets it
  use_utf8_file_names(tk());
  EXPECT_EQ(tk().call({"encoding", "system"}), "utf-8");
  EXPECT_EQ(tk().list_elements(tk().call_obj({"glob", "-tails", "-directory", dir.path(), "*"})),
            std::vector<std::string>{name});
  tk().call({"encoding", "system", before});
}
#endif

}  // namespace
}  // namespace dedup::window
