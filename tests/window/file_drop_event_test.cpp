// Drops that arrive as FILE_DROP_EVENT (Windows' own drops): which widget under the drop point
// takes them, and what App does with them on the list, the folder fields and the log pane.
#include "window/file_drop_event.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/tcl_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_session.h"
#include "window/app.h"

namespace dedup::window {
namespace {

struct Point {
  int x = 0;
  int y = 0;
};

class FileDropEventTest : public testing::TkTest {
 protected:
  void SetUp() override {
    TkTest::SetUp();
    if (IsSkipped()) return;
    tk().call({"wm", "geometry", top(), "+0+0"});
  }

  // The toplevel shown, on top of every other window, so that `winfo containing` finds it.
  void show() {
    tk().call({"raise", top()});
    tk().call({"update"});
    ASSERT_TRUE(
        testing::pump_until([&] { return tk().call({"winfo", "viewable", top()}) == "1"; }));
  }

  Point middle_of(const std::string& widget) {
    auto num = [&](const char* what) { return std::stoi(tk().call({"winfo", what, widget})); };
    return {num("rootx") + num("width") / 2, num("rooty") + num("height") / 2};
  }

  std::string drop(const std::vector<std::string>& paths, Point at) {
    const std::string taker = raise_file_drop(tk(), top(), paths, at.x, at.y);
    testing::pump_events();
    return taker;
  }
};

// A frame with a label and a text pane that bind the event, an entry that does, a text that
// does not; the label passes its drops on to the frame, the unbound text to nobody.
TEST_F(FileDropEventTest, TheInnermostWidgetThatBindsTheEventTakesTheDropWithEveryPathExact) {
  const std::string frame = top() + ".frame";
  const std::string label = frame + ".label";
  const std::string pane = frame + ".pane";
  const std::string entry = top() + ".entry";
  const std::string log_pane = top() + ".log";
  tk().call({"frame", frame, "-padx", "20", "-pady", "20"});
  tk().call({"label", label, "-text", "状态"});
  tk().call({"text", pane, "-height", "4"});
  tk().call({"entry", entry});
  tk().call({"text", log_pane, "-height", "4"});
  for (const auto& w : {label, pane}) tk().call({"pack", w});
  for (const auto& w : {frame, entry, log_pane}) tk().call({"pack", w});

  std::vector<std::pair<std::string, std::vector<std::string>>> received;
  tk().create_command("record_drop", [&](const std::vector<std::string>& args) {
    received.emplace_back(args.at(0), tk().list_elements(TclObj(args.at(1))));
  });
  for (const auto& w : {frame, pane, entry})
    tk().call({"bind", w, FILE_DROP_EVENT, "record_drop %W %d"});
  show();

  const std::vector<std::string> names = {
      "Z:\\资料 {草稿} 一\\a.txt", "Z:\\左{括号.txt", "C:\\右}括号.txt", "C:\\a} {b.txt",
      "C:\\双  空格.txt",          "C:\\$x [y] \\\\z", "C:\\\"引号\".txt"};
  // The frame's own padding, beside the label and the pane.
  const Point frame_padding = {std::stoi(tk().call({"winfo", "rootx", frame})) + 5,
                               std::stoi(tk().call({"winfo", "rooty", frame})) + 5};
  struct Case {
    const char* name;
    Point at;
    std::vector<std::string> paths;
    std::string taker;
  };
  const Case cases[] = {
      {"a pane that binds it", middle_of(pane), names, pane},
      {"a label that does not, on a frame that does", middle_of(label), {names[0]}, frame},
      {"the frame itself", frame_padding, {names[1], names[2]}, frame},
      {"an entry", middle_of(entry), {names[3]}, entry},
      {"a pane whose ancestors bind nothing", middle_of(log_pane), {names[4]}, ""},
      {"nothing dropped", middle_of(pane), {}, pane},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    received.clear();
    EXPECT_EQ(drop(c.paths, c.at), c.taker);
    if (c.taker.empty()) {
      EXPECT_TRUE(received.empty());
    } else {
      ASSERT_EQ(received.size(), 1u);
      EXPECT_EQ(received[0].first, c.taker);
      EXPECT_EQ(received[0].second, c.paths);
    }
  }
  // A point outside the toplevel belongs to no widget of it.
  const Point below_it = {middle_of(log_pane).x,
                          std::stoi(tk().call({"winfo", "rooty", top()})) +
                              std::stoi(tk().call({"winfo", "height", top()})) + 50};
  EXPECT_EQ(drop(names, below_it), "");
  tk().delete_command("record_drop");
}

// App's drop targets, reached by the event as Windows' drops reach them: the same handlers as
// tkdnd's drops, so the same outcome.
class AppFileDropTest : public FileDropEventTest {
 protected:
  void SetUp() override {
    FileDropEventTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_NO_THROW(tk().call({"package", "require", "tkdnd"})) << "tkdnd is not installed";
    DND_AVAILABLE = true;
    app = std::make_unique<App>(tk(), top(), dialogs);
    DND_AVAILABLE = false;
    show();
  }
  void TearDown() override {
    app.reset();
    FileDropEventTest::TearDown();
  }
  std::string log_text() {
    app->after_poll();
    return tk().call({app->txt, "get", "1.0", "end-1c"});
  }

  testing::ScriptedDialogs dialogs;
  std::unique_ptr<App> app;
  testing::TempDir tmp;
};

TEST_F(AppFileDropTest, TheListTakesEveryItemTheFolderFieldsOneFolderAndARunNothing) {
  const auto folder_of = [](const std::string& file) { return file.substr(0, file.rfind('/')); };
  const std::string folder = folder_of(tmp.write("资料 {草稿} 一/a.txt", "a"));
  const std::vector<std::string> files = {
      tmp.write("左{括号.txt", "1"), tmp.write("右}括号.txt", "2"), tmp.write("a} {b.txt", "3"),
      tmp.write("双  空格.txt", "4"), tmp.write("有 空格.txt", "5")};
  const std::string out_dir = folder_of(tmp.write("输出 {新} 目录/keep", ""));
  const std::string rep_dir = folder_of(tmp.write("收纳 目录/keep", ""));
  std::vector<std::string> everything = files;
  everything.push_back(folder);

  struct Case {
    const char* name;
    std::string target;
    std::vector<std::string> dropped;
    std::vector<std::string> sources_after;  // sorted
    std::string out_after;
    std::string rep_after;
    std::string log_line;  // "" when the drop says nothing
  };
  // The list's first folder fills the folder fields until a drop replaces them.
  const std::string auto_out = tmp.at("资料 {草稿} 一_去重输出");
  const std::string auto_rep = tmp.at("资料 {草稿} 一_重复收纳");
  const Case cases[] = {
      {"a folder with blanks and braces onto the list pane", app->txt_files, {folder}, {folder},
       auto_out, auto_rep, ""},
      {"five names of every kind onto the list's status label", app->lbl_file_status, files,
       everything, auto_out, auto_rep, ""},
      {"two folders onto the output field", app->ent_out, {out_dir, rep_dir}, everything, auto_out,
       auto_rep, "⚠️ 只能拖入一个文件夹，未更改输出目录：{" + out_dir + "} {" + rep_dir + "}"},
      {"a file onto the duplicates field", app->ent_rep, {files[3]}, everything, auto_out,
       auto_rep, "⚠️ 只能拖入一个文件夹，未更改重复收纳目录：{" + files[3] + "}"},
      {"one folder onto the output field", app->ent_out, {out_dir}, everything, out_dir, auto_rep,
       ""},
      {"one folder onto the duplicates field", app->ent_rep, {rep_dir}, everything, out_dir,
       rep_dir, ""},
      {"a file onto the log pane", app->txt, {tmp.write("新.txt", "6")}, everything, out_dir,
       rep_dir, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    tk().call({app->txt, "delete", "1.0", "end"});
    drop(c.dropped, middle_of(c.target));
    std::vector<std::string> added = app->input_sources;
    std::sort(added.begin(), added.end());
    std::vector<std::string> expected = c.sources_after;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(added, expected);
    EXPECT_EQ(app->get(app->var_out), c.out_after);
    EXPECT_EQ(app->get(app->var_rep), c.rep_after);
    EXPECT_EQ(log_text(), c.log_line.empty() ? "" : c.log_line + "\n");
  }

  // A run holds the inputs locked: the list and the folder fields stay as they are.
  tk().call({app->txt, "delete", "1.0", "end"});
  app->_set_inputs_state(true);
  drop({tmp.write("运行中.txt", "7")}, middle_of(app->txt_files));
  drop({folder}, middle_of(app->ent_out));
  app->_set_inputs_state(false);
  EXPECT_EQ(app->input_sources.size(), everything.size());
  EXPECT_EQ(app->get(app->var_out), out_dir);
  EXPECT_EQ(log_text(), "⚠️ 正在处理，拖入的内容未被采用。\n⚠️ 正在处理，拖入的内容未被采用。\n");
}

}  // namespace
}  // namespace dedup::window
