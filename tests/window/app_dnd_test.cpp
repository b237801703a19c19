// Drops from another program: a real XDND drag, from a drag source of the test's own moved with
// xdotool, onto the file list, its frame, a folder field and the log pane.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/tcl_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_session.h"
#include "window/app.h"

namespace dedup::window {
namespace {

using testing::ChildProcess;
using testing::pump_until;
using testing::run_pumping;

struct Point {
  int x = 0;
  int y = 0;
};

class XdndDragTest : public testing::TkTest {
 protected:
  void SetUp() override {
    TkTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_NO_THROW(tk().call({"package", "require", "tkdnd"})) << "tkdnd is not installed";
    DND_AVAILABLE = true;
    app = std::make_unique<App>(tk(), top(), dialogs);
    DND_AVAILABLE = false;
    tk().call({"wm", "geometry", top(), "+0+0"});
    tk().call({"update"});

    // The drag source stands to the right of the window, where nothing covers it.
    list_file = tmp.at("offered.txt");
    log_file = tmp.at("source.log");
    const int x = std::stoi(tk().call({"winfo", "width", top()})) + 40;
    source_at = {x + 60, 80};
    source = std::make_unique<ChildProcess>(std::vector<std::string>{
        "wish8.6", DEDUP_WINDOW_TEST_DIR "/xdnd_drag_source.tcl", std::to_string(x), "40",
        list_file, log_file});
    ASSERT_TRUE(pump_until([&] { return source_notes("ready") == 1; }))
        << "the drag source did not show";
  }

  void TearDown() override {
    source.reset();
    app.reset();
    TkTest::TearDown();
  }

  // How often the drag source has noted `word`.
  int source_notes(const std::string& word) {
    std::ifstream in(log_file);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) n += line == word ? 1 : 0;
    return n;
  }

  Point middle_of(const std::string& widget) {
    auto num = [&](const char* what) { return std::stoi(tk().call({"winfo", what, widget})); };
    return {num("rootx") + num("width") / 2, num("rooty") + num("height") / 2};
  }

  // Drags `paths` from the source to `to` and drops them there, as a person would: press, move a
  // little (the drag begins), move onto the target, wait for the target's answer, release.
  // Returns the target's answer ("copy" when it takes the drop, "refuse_drop" otherwise).
  std::string drag_and_drop(const std::vector<std::string>& paths, Point to) {
    {
      std::ofstream out(list_file, std::ios::trunc);
      for (const auto& p : paths) out << p << '\n';
    }
    const int started = source_notes("started");
    const int ended = source_notes("ended");
    auto xdotool = [](std::vector<std::string> words) {
      words.insert(words.begin(), "xdotool");
      EXPECT_TRUE(run_pumping(words)) << "xdotool failed";
    };
    const Point& s = source_at;
    xdotool({"mousemove", std::to_string(s.x), std::to_string(s.y), "mousedown", "1", "mousemove",
             std::to_string(s.x + 10), std::to_string(s.y + 10)});
    EXPECT_TRUE(pump_until([&] { return source_notes("started") > started; }))
        << "the drag did not begin";

    // tkdnd keeps the answer to the last position message here; the enter message clears it.
    const std::string answer_var = "::tkdnd::xdnd::_action";
    tk().set_var(answer_var, "");
    xdotool({"mousemove", std::to_string(to.x), std::to_string(to.y)});
    EXPECT_TRUE(pump_until([&] { return !tk().get_var(answer_var).empty(); }))
        << "the target never answered the drag";
    const std::string answer = tk().get_var(answer_var);

    xdotool({"mouseup", "1"});
    EXPECT_TRUE(pump_until([&] { return source_notes("ended") > ended; }))
        << "the drag did not end";
    testing::pump_events();
    return answer;
  }

  testing::ScriptedDialogs dialogs;
  std::unique_ptr<App> app;
  testing::TempDir tmp;
  std::string list_file;
  std::string log_file;
  Point source_at;
  std::unique_ptr<ChildProcess> source;
};

TEST_F(XdndDragTest, TheListAnywhereOnItsFrameAndTheFolderFieldsTakeDropsAndTheLogDoesNot) {
  // Names with Chinese characters, blanks and braces, as the file manager percent-encodes them.
  const std::string drafts = tmp.write("资料 {草稿} 一/a.txt", "a");
  const std::string reports = tmp.write("报告 二/b.txt", "b");
  const std::string others = tmp.write("其它 三/c.txt", "c");
  const std::string lone = tmp.write("单个 文件.txt", "d");
  const auto folder = [](const std::string& file) { return file.substr(0, file.rfind('/')); };
  const std::string out_dir = folder(tmp.write("输出 {新} 目录/keep", ""));
  const std::string automatic_out = tmp.at("资料 {草稿} 一_去重输出");

  struct Case {
    const char* target_name;
    std::string target;
    std::vector<std::string> dropped;
    const char* answer;
    std::vector<std::string> sources_after;
    std::string out_after;  // the list's first folder fills the field until a drop replaces it
  };
  const Case cases[] = {
      {"the list pane", app->txt_files, {folder(drafts)}, "copy", {folder(drafts)}, automatic_out},
      // The status label is no drop target of its own, but it lies on the list's frame.
      {"the list's status label",
       app->lbl_file_status,
       {folder(reports), folder(others)},
       "copy",
       {folder(drafts), folder(reports), folder(others)},
       automatic_out},
      // A folder field takes one folder, and nothing else.
      {"the output field, two items",
       app->ent_out,
       {out_dir, lone},
       "copy",
       {folder(drafts), folder(reports), folder(others)},
       automatic_out},
      {"the output field, a file",
       app->ent_out,
       {lone},
       "copy",
       {folder(drafts), folder(reports), folder(others)},
       automatic_out},
      {"the output field, one folder",
       app->ent_out,
       {out_dir},
       "copy",
       {folder(drafts), folder(reports), folder(others)},
       out_dir},
      {"the log pane",
       app->txt,
       {lone},
       "refuse_drop",
       {folder(drafts), folder(reports), folder(others)},
       out_dir},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target_name);
    EXPECT_EQ(drag_and_drop(c.dropped, middle_of(c.target)), c.answer);
    EXPECT_EQ(app->input_sources, c.sources_after);
    EXPECT_EQ(app->get(app->var_out), c.out_after);
  }
  app->after_poll();
  EXPECT_EQ(tk().call({app->txt, "get", "1.0", "end-1c"}),
            "⚠️ 只能拖入一个文件夹，未更改输出目录：{" + out_dir + "} {" + lone + "}\n"
            "⚠️ 只能拖入一个文件夹，未更改输出目录：{" + lone + "}\n");
  EXPECT_EQ(app->resolved_files->size(), 3u);
}

// Every item of a drop is added exactly, however many there are and whatever their names hold;
// while a run goes on, a drop changes nothing.
TEST_F(XdndDragTest, EveryDroppedItemIsAddedExactlyAndNothingDuringARun) {
  const std::vector<std::string> plain = {tmp.write("a.txt", "1"), tmp.write("b.txt", "2")};
  const std::vector<std::string> odd = {
      tmp.write("左{括号.txt", "3"), tmp.write("右}括号.txt", "4"), tmp.write("a} {b.txt", "5"),
      tmp.write("双  空格.txt", "6")};
  const std::string folder = tmp.write("文件夹 一/x.txt", "7").substr(0, tmp.at("文件夹 一").size());
  std::vector<std::string> eight = {tmp.write("c.txt", "8"), tmp.write("有 空格.txt", "9"), folder};
  eight.insert(eight.end(), odd.begin(), odd.end());
  eight.push_back(tmp.write("d.txt", "10"));

  struct Case {
    const char* name;
    std::vector<std::string> dropped;
  };
  const Case cases[] = {
      {"two plain files", plain},
      {"one name with an unbalanced brace", {odd[0]}},
      {"one with the other brace", {odd[1]}},
      {"one with a closing and an opening brace", {odd[2]}},
      {"one with two blanks in a row", {odd[3]}},
      {"eight items of every kind", eight},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app->clear_inputs();
    EXPECT_EQ(drag_and_drop(c.dropped, middle_of(app->txt_files)), "copy");
    std::vector<std::string> expected = c.dropped;
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> added = app->input_sources;
    std::sort(added.begin(), added.end());
    EXPECT_EQ(added, expected);
  }

  // A run holds the inputs locked: the list and the folder fields stay as they are.
  app->clear_inputs();
  app->add_inputs(plain);
  const std::string out_before = app->get(app->var_out);
  app->_set_inputs_state(true);
  drag_and_drop({odd[0]}, middle_of(app->txt_files));
  drag_and_drop({folder}, middle_of(app->ent_out));
  app->_set_inputs_state(false);
  EXPECT_EQ(app->input_sources, plain);
  EXPECT_EQ(app->get(app->var_out), out_before);
  app->after_poll();
  EXPECT_EQ(tk().call({app->txt, "get", "1.0", "end-1c"}),
            "⚠️ 正在处理，拖入的内容未被采用。\n⚠️ 正在处理，拖入的内容未被采用。\n");
}

}  // namespace
}  // namespace dedup::window
