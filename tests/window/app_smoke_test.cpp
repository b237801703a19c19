// App on the real Tk (under Xvfb in CI): widgets after construction, the duplicates-folder
// controls, adding sources from dialogs, the list pane, default folders and the log pump.
#include "window/app.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/tcl_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_session.h"
#include "window/progress_view.h"
#include "window/window_size.h"

// Fontconfig, under Tk's font code, keeps its caches until the process ends; with the leak
// checker on, that is not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace dedup::window {
namespace {

using testing::ScriptedDialogs;
using testing::TempDir;

// Splits on newlines. The loop ends once `start` reaches the size, so a closing newline adds no
// empty last element and empty text gives no lines at all; an empty line in the middle is kept.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Builds a fresh App for each test on the Tk interpreter and toplevel of TkTest. Tests put the
// user's answers into `dialogs` before calling a chooser, then read the App's fields or ask Tk for
// what the widgets really hold.
class AppTest : public testing::TkTest {
 protected:
  void SetUp() override {
    TkTest::SetUp();
    // When the base fixture skips, `app` stays null. gtest then leaves out the test body but still
    // runs TearDown, where resetting a null pointer does nothing.
    if (IsSkipped()) return;
    // Has to be set before App is constructed, because the hint text is picked during
    // construction. A fixed value keeps the expected text the same whether or not tkdnd is
    // installed.
    DND_AVAILABLE = false;
    app = std::make_unique<App>(tk(), top(), dialogs);
    // Replaces the real opener, so a test can check which folders were asked for and in what
    // order.
    app->folder_opener = [this](const std::string& f) { opened.push_back(f); };
  }
  void TearDown() override {
    // The App works on the interpreter and window that the base provides, so it is destroyed
    // before the base tears those down.
    app.reset();
    TkTest::TearDown();
  }

  std::string cget(const std::string& widget, const char* option) {
    return tk().call({widget, "cget", option});
  }
  std::string state(const std::string& widget) { return cget(widget, "-state"); }
  // A Tk text widget keeps a newline of its own at the very end; "end-1c" leaves that one out, so
  // the result is just what was inserted.
  std::string list_text() { return tk().call({app->txt_files, "get", "1.0", "end-1c"}); }
  std::string status() { return cget(app->lbl_file_status, "-text"); }

  ScriptedDialogs dialogs;
  std::unique_ptr<App> app;
  std::vector<std::string> opened;
  TempDir tmp;
};

TEST_F(AppTest, ConstructionSetsEveryTextStateAndVariable) {
  // Values are strings because Tk's cget answers in text, numbers included: a height of 11 is
  // compared as "11".
  struct Row {
    std::string widget;
    const char* option;
    std::string value;
  };
  const App& a = *app;
  const Row rows[] = {
      {a.lbl_info, "-text", INFO_TEXT_NO_DND},
      {a.lbl_info, "-foreground", "#aa0000"},
      {a.frm_files, "-text", "文件列表 / 拖入区（支持文件或文件夹，可多选）"},
      {a.btn_add_files, "-text", "选择文件…"},
      {a.btn_add_folder, "-text", "选择文件夹…"},
      {a.btn_clear_inputs, "-text", "清空"},
      {a.txt_files, "-height", "11"},
      {a.txt_files, "-wrap", "none"},
      {a.txt_files, "-state", "disabled"},
      {a.lbl_file_status, "-text", "尚未添加文件/文件夹"},
      {top() + ".lbl_out", "-text", "输出目录："},
      {a.ent_out, "-textvariable", a.var_out},
      {a.ent_out, "-width", "56"},
      {a.btn_choose_out, "-text", "选择…"},
      {a.btn_choose_out, "-state", "normal"},
      {top() + ".lbl_rep", "-text", "重复收纳目录："},
      {a.ent_rep, "-textvariable", a.var_rep},
      {a.btn_choose_rep, "-text", "选择…"},
      {a.frm_options + ".lbl_ext", "-text", "只处理这些扩展名（; 分隔）："},
      {a.ent_ext, "-textvariable", a.var_exts},
      {a.ent_ext, "-width", "34"},
      {a.frm_options + ".frm_rule", "-text", "去重规则"},
      {a.rb_rule_content, "-text", "按内容去重（推荐：速度快，适合绝大多数情况）"},
      {a.rb_rule_content, "-value", "content"},
      {a.rb_rule_text, "-text", "仅按文本内容去重（更严格：忽略末尾空行/行尾空格；适合 DOCX/TXT/PDF）"},
      {a.rb_rule_text, "-value", "text"},
      {a.rb_rule_name, "-text", "按名称去重（识别：括号数字/副本/复制/copy 等后缀）"},
      {a.rb_rule_name, "-variable", a.var_rule},
      {a.frm_options + ".frm_action", "-text", "处理方式"},
      {a.rb_action_copy, "-text", "复制（推荐：不改动源目录；输出目录得到去重结果）"},
      {a.rb_action_move, "-text", "移动（整理：源目录文件会被移走；输出目录得到去重结果）"},
      {a.rb_action_delete, "-text", "删除重复（危险：重复文件将被直接删除，无法恢复）"},
      {a.rb_action_delete, "-value", "delete"},
      {a.rb_action_delete, "-variable", a.var_action},
      {a.btn_start, "-text", "开始去重"},
      {a.btn_start, "-state", "normal"},
      {a.btn_stop, "-text", "停止"},
      {a.btn_stop, "-state", "disabled"},
      {a.btn_open_out, "-text", "打开输出目录"},
      {a.btn_open_rep, "-text", "打开重复目录"},
      {a.btn_open_rep, "-state", "normal"},
      {a.ent_rep, "-state", "normal"},
      {a.frm_log, "-text", "处理日志"},
      {a.txt, "-height", "8"},
      {a.txt, "-state", "normal"},
      {a.bar_progress, "-value", "0"},
      {a.bar_progress, "-mode", "determinate"},
      {a.lbl_progress, "-text", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.widget + " " + r.option);
    EXPECT_EQ(cget(r.widget, r.option), r.value);
  }
  // The class tells classic widgets ("Label", "Text") from themed ones ("TButton",
  // "TProgressbar"), which a comparison of options alone would not settle.
  EXPECT_EQ(tk().call({"winfo", "class", a.lbl_info}), "Label");
  EXPECT_EQ(tk().call({"winfo", "class", a.txt_files}), "Text");
  EXPECT_EQ(tk().call({"winfo", "class", a.btn_start}), "TButton");
  EXPECT_EQ(tk().call({"winfo", "class", a.bar_progress}), "TProgressbar");
  EXPECT_EQ(tk().call({"wm", "title", top()}), "岫禾文档批量去重工具  " + std::string(APP_HOME));

  EXPECT_EQ(a.get(a.var_exts), ".txt;.docx;.pdf");
  EXPECT_EQ(a.get(a.var_rule), "content");
  EXPECT_EQ(a.get(a.var_action), "copy");
  for (const auto* v : {&a.var_src, &a.var_out, &a.var_rep}) EXPECT_EQ(a.get(*v), "");
  EXPECT_EQ(lines_of(list_text()),
            (std::vector<std::string>{
                "请使用上方按钮添加文件或文件夹，或直接将文件/文件夹拖入此区域。",
                "说明：若你拖入文件夹，将自动递归读取其中的文件（按扩展名过滤）。"}));
  // In a Tk binding "break" ends the handling of the event, so a key press in the list does not go
  // on to the Text class's editing bindings.
  EXPECT_EQ(tk().call({"bind", a.txt_files, "<Key>"}), "break");
}

// Where a widget lies on the screen, and how much room it asks for.
struct Placed {
  // Positions are screen coordinates, so widgets nested in different frames can be compared
  // directly with the window. The req_ values are what a widget asks for, which can be more than
  // it was given.
  int x, y, width, height, req_width, req_height;
  bool mapped;
};

class AppSizeTest : public AppTest {
 protected:
  Placed placed(const std::string& w) {
    auto num = [&](const char* what) { return std::stoi(tk().call({"winfo", what, w})); };
    // The fields are filled by position, so this order has to match the declaration order in
    // Placed.
    return {num("rootx"),    num("rooty"),     num("width"), num("height"),
            num("reqwidth"), num("reqheight"), num("ismapped") == 1};
  }

  // Shows the window and waits until Tk has laid it out.
  void show() {
    // A failed ASSERT returns from this helper alone, not from the test that called it; the test
    // goes on and its own size checks run against whatever layout there is.
    ASSERT_TRUE(testing::pump_until([&] {
      tk().call({"update"});
      return placed(app->txt).mapped;
    }));
  }

  // Fills a pane with numbered lines, scrolls to its end and counts the lines from the end that
  // are wholly in view; the last line of all must be among them.
  int lines_shown_at_end(const std::string& pane) {
    // A disabled Tk text widget ignores inserts and deletes made by the program too. The pane is
    // left enabled and filled with the numbered lines, so anything that needs its real contents
    // has to be checked earlier.
    tk().call({pane, "configure", "-state", "normal"});
    tk().call({pane, "delete", "1.0", "end"});
    for (int i = 1; i <= 40; ++i)
      tk().call({pane, "insert", "end", (i > 1 ? "\nline " : "line ") + std::to_string(i)});
    tk().call({pane, "see", "end"});
    tk().call({"update"});
    auto num = [&](const char* option) { return std::stoi(tk().call({pane, "cget", option})); };
    // Lowest y that text may reach: the height less the border, focus ring and padding at the
    // bottom. With a height of 200 and values of 1, 1 and 4, a line has to end at 194 or above.
    const int inner_bottom = placed(pane).height - num("-borderwidth") -
                             num("-highlightthickness") - num("-pady");
    int shown = 0;
    for (int line = 40; line >= 1; --line) {
      const auto info = tk().list_elements(
          tk().call_obj({pane, "dlineinfo", std::to_string(line) + ".0"}));
      // dlineinfo gives x, y, width, height and baseline, so [1] + [3] is the line's lower edge.
      // For a line that is not on screen it gives an empty list, which the size test catches
      // before any element is read.
      if (info.size() < 4 || std::stoi(info[1]) + std::stoi(info[3]) > inner_bottom) break;
      ++shown;
    }
    return shown;
  }

  // Every control lies wholly inside the window, is shown and has the room it asks for.
  void expect_every_control_in_view() {
    const App& a = *app;
    const Placed win = placed(top());
    for (const std::string& w :
         {a.lbl_info, a.btn_add_files, a.btn_add_folder, a.btn_clear_inputs,
          a.frm_files + ".frm_list.sb_y", a.frm_files + ".frm_list.sb_x", a.lbl_file_status,
          top() + ".lbl_out", a.ent_out, a.btn_choose_out, top() + ".lbl_rep", a.ent_rep,
          a.btn_choose_rep, a.frm_options + ".lbl_ext", a.ent_ext, a.rb_rule_content,
          a.rb_rule_text, a.rb_rule_name, a.rb_action_copy, a.rb_action_move, a.rb_action_delete,
          a.chk_preview, a.btn_start, a.btn_stop, a.btn_open_out, a.btn_open_rep, a.bar_progress,
          a.lbl_progress, a.txt_files, a.txt}) {
      SCOPED_TRACE(w);
      const Placed p = placed(w);
      // Tk's packer unmaps a widget it has no room left for, so a control squeezed out of the
      // window shows up here even if its last coordinates look plausible.
      EXPECT_TRUE(p.mapped);
      EXPECT_GE(p.x, win.x);
      EXPECT_GE(p.y, win.y);
      EXPECT_LE(p.x + p.width, win.x + win.width);
      EXPECT_LE(p.y + p.height, win.y + win.height);
      // The two panes and the list's vertical scrollbar may be smaller than they ask for, since
      // the panes are what shrinks when the window is small. They still have to be mapped and lie
      // inside the window.
      if (w != a.txt_files && w != a.txt && w != a.frm_files + ".frm_list.sb_y") {
        EXPECT_GE(p.width, p.req_width);
        EXPECT_GE(p.height, p.req_height);
      }
    }
  }
};

TEST_F(AppSizeTest, OpensLargeEnoughForEveryControlAndBothPanesWhole) {
  const Placed win = placed(top());
  show();
  const Placed shown = placed(top());
  // 820x720, grown where the widgets ask for more (the test screen takes either).
  EXPECT_EQ(shown.width, std::max(820, win.req_width));
  EXPECT_EQ(shown.height, std::max(720, win.req_height));
  expect_every_control_in_view();
  // 11 and 8 are the -height values the panes are configured with. This comes after the check of
  // the controls because counting overwrites the text of both panes.
  EXPECT_EQ(lines_shown_at_end(app->txt_files), 11);
  EXPECT_EQ(lines_shown_at_end(app->txt), 8);
}

TEST_F(AppSizeTest, AtItsMinimumSizeNoControlDisappearsAndThePanesKeepTheirLines) {
  tk().call({"wm", "geometry", top(), "1x1"});  // Tk holds the window at its minimum size
  show();
  const auto minimum = tk().list_elements(tk().call_obj({"wm", "minsize", top()}));
  const Placed win = placed(top());
  EXPECT_EQ(win.width, std::stoi(minimum.at(0)));
  EXPECT_EQ(win.height, std::stoi(minimum.at(1)));
  EXPECT_LT(win.height, win.req_height);  // the panes give up lines before any control suffers
  expect_every_control_in_view();
  // The list's three header lines and six paths; the log's last lines.
  EXPECT_GE(lines_shown_at_end(app->txt_files), MIN_LIST_LINES);
  EXPECT_GE(lines_shown_at_end(app->txt), MIN_LOG_LINES);
  // It fits the height a 1366x768 screen leaves a window (it opens at 820x738 there).
  EXPECT_LE(win.height, 738);
  // The status line beside the bar has room for the longest text it shows.
  for (const std::string& status : longest_statuses()) {
    SCOPED_TRACE(status);
    tk().call({app->lbl_progress, "configure", "-text", status});
    tk().call({"update"});
    // The update before this lets Tk lay out the new text, so the width asked for belongs to this
    // status and not to the previous one. If it were larger than the width given, the end of the
    // text would be cut off.
    EXPECT_LE(placed(app->lbl_progress).req_width, placed(app->lbl_progress).width);
  }
}

TEST_F(AppTest, WithoutDragAndDropTheHintNamesTheExtensionAndItsInstallCommand) {
  EXPECT_EQ(cget(app->lbl_info, "-text"),
            "提示：使用上方按钮添加文件/文件夹。若需拖拽，请先安装 tkdnd：sudo apt install tkdnd");
  // With the extension present the first text shows instead.
  try {
    tk().call({"package", "require", "tkdnd"});
  } catch (const TclError&) {
    return;  // not installed here; the first text needs it
  }
  // The old App has to go first. In the assignment below, the new one is constructed before the
  // old one would be released, and both would then create their widgets under the same toplevel.
  app.reset();
  DND_AVAILABLE = true;
  app = std::make_unique<App>(tk(), top(), dialogs);
  DND_AVAILABLE = false;
  EXPECT_EQ(cget(app->lbl_info, "-text"), INFO_TEXT_DND);
}

TEST_F(AppTest, DeleteDisablesTheDuplicatesControlsAndCopyEnablesThem) {
  const auto rep_states = [&] {
    return std::vector<std::string>{state(app->ent_rep), state(app->btn_choose_rep),
                                    state(app->btn_open_rep)};
  };
  const std::vector<std::string> all_disabled(3, "disabled");
  const std::vector<std::string> all_normal(3, "normal");
  // "invoke" acts like a click: it sets the radio button's variable and runs its command, so the
  // test takes the user's path and not a direct call.
  tk().call({app->rb_action_delete, "invoke"});
  EXPECT_EQ(rep_states(), all_disabled);
  tk().call({app->rb_action_copy, "invoke"});
  EXPECT_EQ(rep_states(), all_normal);
  tk().call({app->rb_action_move, "invoke"});
  EXPECT_EQ(rep_states(), all_normal);
  // Writes the variable without a click, so the controls also have to be right when the mode
  // changes from within the program.
  app->set(app->var_action, "  ");  // an empty mode counts as copy
  EXPECT_EQ(rep_states(), all_normal);
  // Locked inputs keep the field and its button disabled; the opener follows the mode alone.
  app->_ui_locked = true;
  app->set(app->var_action, "copy");
  // The order is entry, chooser, opener. Copy mode would enable all three; the lock holds back the
  // first two.
  EXPECT_EQ(rep_states(), (std::vector<std::string>{"disabled", "disabled", "normal"}));
}

// Chosen files are added exactly as the dialog names them, whatever their names hold; a path that
// names nothing is said so in the log.
TEST_F(AppTest, ChosenFilesAreAddedExactlyAndAMissingOneIsNamed) {
  // Names that parsing meant for dropped text would damage: it cuts a path at a double blank
  // ("D:/my  docs/a.txt" gives "D:/my") and scans for braces once it meets "} {". Dialog results
  // must not pass through it.
  const std::vector<std::string> chosen = {tmp.write("双  空格.txt", "a"), tmp.write("左{括号.txt", "b"),
                                           tmp.write("{全包}.txt", "c"), tmp.write("a} {b.txt", "d")};
  std::vector<std::string> with_missing = chosen;
  with_missing.push_back(tmp.at("不存在.txt"));
  dialogs.file_lists = {with_missing};
  app->choose_files();
  EXPECT_EQ(app->input_sources, chosen);
  // Log lines are queued first and reach the pane when the queue is polled; calling the poll
  // directly spares the test from waiting for the timer.
  app->after_poll();
  EXPECT_EQ(tk().call({app->txt, "get", "1.0", "end-1c"}),
            "⚠️ 未添加：" + tmp.at("不存在.txt") + "（不存在，或不是文件或文件夹）\n");
}

TEST_F(AppTest, AddingFoldersResolvesAliasesDerivesDefaultsAndDisplays) {
  tmp.write("资料 一/data/报告.docx", "a");
  tmp.write("资料 一/data/图.jpg", "b");
  tmp.write("二/data/x.txt", "c");
  tmp.write("二/data/sub/y.pdf", "d");
  const std::string first = tmp.at("资料 一/data");
  const std::string second = tmp.at("二/data");
  // Scripted replies are used up in order, one per dialog; the empty string is what a cancelled
  // dialog returns.
  dialogs.folders = {first, ""};
  app->choose_src();
  app->choose_src();  // cancelled: nothing changes
  // Of these four only the first adds a source. Its braces are stripped; the second, without
  // quotes and trailing slash, is the folder already chosen; the empty and the missing path are
  // passed over.
  app->add_inputs({"{" + second + "}", "\"" + first + "/\"", "", tmp.at("missing")});

  EXPECT_EQ(dialogs.titles, (std::vector<std::string>{"选择文件夹", "选择文件夹"}));
  EXPECT_EQ(app->input_sources, (std::vector<std::string>{first, second}));
  // Files come in path order, not in the order their folders were added: 二 sorts before 资 and
  // "sub/" before "x.txt". The .jpg is missing because the extension filter drops it.
  EXPECT_EQ(*app->resolved_files,
            (std::vector<std::string>{tmp.at("二/data/sub/y.pdf"), tmp.at("二/data/x.txt"),
                                      tmp.at("资料 一/data/报告.docx")}));
  // Both folders are called "data", so the second gets a number to keep the aliases distinct.
  EXPECT_EQ(*app->root_alias, (engine::PathMap{{first, "data"}, {second, "data_2"}}));
  const std::string* root = app->root_for_file->find(tmp.at("二/data/sub/y.pdf"));
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(*root, second);
  EXPECT_EQ(app->get(app->var_src), first);
  // Defaults come from the first source: a sibling of that folder, named after it plus a suffix.
  // Adding the second folder does not change them.
  EXPECT_EQ(app->get(app->var_out), tmp.at("资料 一/data_去重输出"));
  EXPECT_EQ(app->get(app->var_rep), tmp.at("资料 一/data_重复收纳"));
  EXPECT_EQ(tk().call({app->ent_out, "get"}), tmp.at("资料 一/data_去重输出"));

  EXPECT_EQ(lines_of(list_text()),
            (std::vector<std::string>{"已添加来源：2 项；扩展名过滤：.txt;.docx;.pdf",
                                      "待处理文件：3 个", std::string(60, '-'),
                                      (*app->resolved_files)[0], (*app->resolved_files)[1],
                                      (*app->resolved_files)[2]}));
  EXPECT_EQ(status(), "待处理文件：3 个");
  EXPECT_EQ(state(app->txt_files), "disabled");
}

TEST_F(AppTest, TclSpecialNamesShowAndWorkAsPlainNames) {
  // Each name would do something if it were pasted into a Tcl script: run a command, read a
  // variable, group words, escape a quote or start a second command.
  const std::vector<std::string> names = {"[exec touch pwned]", "$env(HOME)", "{a b}", "a\\\"b",
                                          "x;set y 1", "表情 🎉"};
  const auto old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(tmp.path());  // where a run "exec touch" would leave its trace
  for (const auto& n : names) tmp.write("top/" + n + "/doc.txt", n);
  // The bracketed name goes in first because the output folder is derived from the first source;
  // that carries it on into the entry and the open button checked below.
  dialogs.folders.push_back(tmp.at("top/" + names[0]));
  app->choose_src();
  std::vector<std::string> rest;
  for (std::size_t i = 1; i < names.size(); ++i) rest.push_back(tmp.at("top/" + names[i]));
  app->add_inputs(rest);

  EXPECT_EQ(app->input_sources.size(), names.size());
  EXPECT_EQ(app->resolved_files->size(), names.size());
  const std::string text = list_text();
  for (const auto& n : names) {
    SCOPED_TRACE(n);
    EXPECT_NE(text.find(tmp.at("top/" + n + "/doc.txt")), std::string::npos);
    EXPECT_EQ(app->root_alias->at(tmp.at("top/" + n)), n);
  }
  const std::string out = tmp.at("top/[exec touch pwned]_去重输出");
  EXPECT_EQ(app->get(app->var_out), out);
  EXPECT_EQ(tk().call({app->ent_out, "get"}), out);
  tk().call({app->btn_open_out, "invoke"});
  EXPECT_TRUE(std::filesystem::is_directory(out));
  EXPECT_EQ(opened, std::vector<std::string>{out});

  // Runs pending events first, so a script that had been deferred would have left its trace before
  // the two checks look for it.
  tk().call({"update"});
  EXPECT_FALSE(std::filesystem::exists(tmp.at("pwned")));
  EXPECT_FALSE(tk().var_exists("::y"));
  // The checks above are EXPECTs, which do not leave the test when they fail, so the working
  // directory is put back for later tests even then.
  std::filesystem::current_path(old_cwd);
}

TEST_F(AppTest, FilesFromTheDialogGoInAndTheFilterRelistsThem) {
  tmp.write("A/甲.txt", "");
  tmp.write("B/乙.jpg", "");
  tmp.write("B/丙.pdf", "");
  dialogs.file_lists.push_back({tmp.at("A/甲.txt"), tmp.at("B/乙.jpg")});
  app->choose_files();
  EXPECT_EQ(dialogs.titles, std::vector<std::string>{"选择文件（可多选）"});
  EXPECT_EQ(dialogs.last_filetypes, (std::vector<FileType>{{"支持的文档", "*.txt *.docx *.pdf"},
                                                           {"TXT", "*.txt"},
                                                           {"DOCX", "*.docx"},
                                                           {"PDF", "*.pdf"},
                                                           {"所有文件", "*.*"}}));
  // The picture counts among the sources, not among the files to process.
  EXPECT_EQ(lines_of(list_text()).at(0), "已添加来源：2 项；扩展名过滤：.txt;.docx;.pdf");
  EXPECT_EQ(*app->resolved_files, std::vector<std::string>{tmp.at("A/甲.txt")});
  // A single file brings in its parent folder as root. That does not pull in the folder's other
  // files: 丙.pdf lies in B but was not chosen, so it is not counted in any case below.
  EXPECT_EQ(app->source_roots, (std::vector<std::string>{tmp.at("A"), tmp.at("B")}));

  struct Case {
    const char* filter;
    const char* shown;
    std::size_t files;
  };
  // An empty filter and a lone ";" name no extension and let both files through. " .JPG " is
  // trimmed and matches 乙.jpg regardless of case. The full-width "；" does not separate, so
  // ".txt；.jpg" is one extension that fits neither file.
  const Case cases[] = {{"", "（空=全部）", 2}, {";", ";", 2}, {" .JPG ", ".JPG", 1},
                        {".txt；.jpg", ".txt；.jpg", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    tk().call({app->ent_ext, "delete", "0", "end"});
    tk().call({app->ent_ext, "insert", "0", c.filter});  // typed, as the user would
    EXPECT_EQ(app->resolved_files->size(), c.files);
    EXPECT_EQ(lines_of(list_text()).at(0), std::string("已添加来源：2 项；扩展名过滤：") + c.shown);
    EXPECT_EQ(status(), "待处理文件：" + std::to_string(c.files) + " 个");
  }
}

TEST_F(AppTest, TypedFoldersStayAndAutomaticOnesFollow) {
  tmp.write("A/a.txt", "");
  tmp.write("B/b.txt", "");
  tmp.write("C/c.txt", "");
  app->add_inputs({tmp.at("A/a.txt")});
  EXPECT_EQ(app->get(app->var_out), tmp.at("A_去重输出"));
  // Editing through the entry makes the output folder count as typed, while the duplicates folder
  // is left as derived from A.
  tk().call({app->ent_out, "delete", "0", "end"});
  tk().call({app->ent_out, "insert", "0", tmp.at("custom out")});

  app->add_inputs({tmp.at("B")});  // a folder after single files becomes the primary root
  EXPECT_EQ(app->get(app->var_src), tmp.at("B"));
  EXPECT_EQ(app->get(app->var_out), tmp.at("custom out"));
  // Still automatic, so it moves from A to B, while the typed output folder above stays.
  EXPECT_EQ(app->get(app->var_rep), tmp.at("B_重复收纳"));

  app->clear_inputs();
  EXPECT_EQ(app->get(app->var_src), "");
  // Clearing empties the source but leaves the folder fields as they are. The duplicates folder
  // remains automatic all the same, which is why it follows to C at the end.
  EXPECT_EQ(app->get(app->var_rep), tmp.at("B_重复收纳"));
  EXPECT_EQ(status(), "尚未添加文件/文件夹");
  EXPECT_TRUE(app->resolved_files->empty() && app->root_for_file->empty());
  app->set(app->var_out, "");  // an emptied field is filled again at the next change
  app->add_inputs({tmp.at("C")});
  EXPECT_EQ(app->get(app->var_out), tmp.at("C_去重输出"));
  EXPECT_EQ(app->get(app->var_rep), tmp.at("C_重复收纳"));
}

TEST_F(AppTest, ManyFilesShowTwoThousandLinesAndTheRemainder) {
  // Starting at 10000 gives all names five digits, so sorting by name equals sorting by number and
  // the expected file at each line can be computed.
  for (int i = 0; i < 2500; ++i) tmp.write("many/f" + std::to_string(10000 + i) + ".txt", "");
  app->add_inputs({tmp.at("many")});
  const auto lines = lines_of(list_text());
  ASSERT_EQ(lines.size(), 3u + 2000u + 1u);
  EXPECT_EQ(lines[1], "待处理文件：2500 个");
  EXPECT_EQ(lines[3], tmp.at("many/f10000.txt"));
  // Three header lines come first, so the 2000th path is at index 3 + 1999 = 2002 and is file
  // 10000 + 1999. The remaining 2500 - 2000 = 500 are summed up in the line after it.
  EXPECT_EQ(lines[2002], tmp.at("many/f11999.txt"));
  EXPECT_EQ(lines[2003], "...（还有 500 个文件未显示）");
  EXPECT_EQ(status(), "待处理文件：2500 个");
}

TEST_F(AppTest, ChoosersFillTheFoldersAndACancelKeepsThem) {
  // The empty reply goes to the second choose_out, which has to keep the folder from the first.
  // The third goes to choose_rep and must arrive with its blank and braces untouched.
  dialogs.folders = {"/已选 输出", "", "/重复 {x}"};
  app->choose_out();
  app->choose_out();
  app->choose_rep();
  EXPECT_EQ(dialogs.titles, (std::vector<std::string>{"选择输出目录", "选择输出目录",
                                                      "选择重复收纳目录"}));
  EXPECT_EQ(app->get(app->var_out), "/已选 输出");
  EXPECT_EQ(app->get(app->var_rep), "/重复 {x}");
  // A double click on the list asks for a source folder.
  tk().call({"eval", tk().call({"bind", app->txt_files, "<Double-Button-1>"})});
  EXPECT_EQ(dialogs.titles.back(), "选择文件夹");
}

TEST_F(AppTest, OpeningAFolderThatCannotBeCreatedFailsOnlyThatCallback) {
  // A regular file in place of the parent folder makes creating "blocker/out" fail whatever rights
  // the test runs with, which removing permissions would not do for root.
  tmp.write("blocker", "a file where a folder must be");
  app->set(app->var_out, tmp.at("blocker/out"));
  // The error comes back through Tcl to the caller of "invoke" as a TclError, and the opener is
  // not reached.
  EXPECT_THROW(tk().call({app->btn_open_out, "invoke"}), TclError);
  EXPECT_TRUE(opened.empty());
  app->set(app->var_out, "   ");
  tk().call({app->btn_open_out, "invoke"});  // an empty field does nothing
  EXPECT_TRUE(opened.empty());
}

TEST_F(AppTest, PumpAppendsQueuedLinesFromAnyThread) {
  app->log("开始处理（按内容去重；处理方式：复制）…");
  // Joined before the poll, so the second line is certainly queued and the order of the two is
  // fixed.
  std::thread([&] { app->log("🎉 完成 {x} [y]"); }).join();
  app->after_poll();
  EXPECT_EQ(tk().call({app->txt, "get", "1.0", "end-1c"}),
            "开始处理（按内容去重；处理方式：复制）…\n🎉 完成 {x} [y]\n");
  // The pump keeps running on its own.
  app->log("later");
  // A limit on the wait: if the pump had stopped, the test fails after three seconds instead of
  // hanging.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (tk().call({app->txt, "get", "1.0", "end-1c"}).find("later") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT);
  // The loop ends either when the line arrives or when time runs out; this check tells the two
  // apart.
  EXPECT_NE(tk().call({app->txt, "get", "1.0", "end-1c"}).find("later\n"), std::string::npos);
}

}  // namespace
}  // namespace dedup::window
