// Run control without Tk: containment, display names, start checks and the worker over a real
// temporary folder.
#include "window/run_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace dedup::window {
namespace {

namespace fs = std::filesystem;

// A path counts as inside itself. Both sides are made absolute and normalised, then compared
// component by component, so /database and /data_去重输出 are outside /data although they begin with
// the same letters. Letter case matters on POSIX and folds on Windows. An empty path is inside
// nothing and holds nothing; it does not stand for the working folder, or the row with "" and
// /work would be true.
TEST(IsSubpath, ComparesWholeComponentsOfAbsoluteForms) {
  struct Case {
    PathStyle style;
    const char* child;
    const char* parent;
    bool inside;
  };
  const Case cases[] = {
      {PathStyle::posix, "/data", "/data", true},
      {PathStyle::posix, "/data/out", "/data", true},
      {PathStyle::posix, "/data/a/b/", "/data/", true},
      {PathStyle::posix, "/data/../data/x", "/data", true},
      {PathStyle::posix, "/data_去重输出", "/data", false},
      {PathStyle::posix, "/database", "/data", false},
      {PathStyle::posix, "/data", "/data/out", false},
      {PathStyle::posix, "/Data/out", "/data", false},
      {PathStyle::posix, "/x", "/", true},
      {PathStyle::posix, "out", "/work", true},
      {PathStyle::posix, "../out", "/work", false},
      {PathStyle::posix, "", "/work", false},
      {PathStyle::posix, "/work", "", false},
      {PathStyle::windows, "D:\\Data\\out", "d:\\data", true},
      {PathStyle::windows, "d:/data/out", "D:\\DATA\\", true},
      {PathStyle::windows, "D:\\资料\\输出", "D:\\资料", true},
      {PathStyle::windows, "D:\\资料_去重输出", "D:\\资料", false},
      {PathStyle::windows, "D:\\database", "D:\\data", false},
      {PathStyle::windows, "D:\\x", "D:\\", true},
      {PathStyle::windows, "E:\\data\\out", "D:\\data", false},
      {PathStyle::windows, "out", "C:\\work", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.child) + " in " + c.parent);
    // Relative paths start from this fixed folder: out becomes /work/out, which is inside /work,
    // and ../out becomes /out, which is not.
    const char* cwd = c.style == PathStyle::windows ? "C:\\work" : "/work";
    EXPECT_EQ(is_subpath(c.child, c.parent, c.style, cwd), c.inside);
  }
}

TEST(DisplayNames, NameRulesAndActionsForTheLog) {
  EXPECT_EQ(rule_display_name("content"), "按内容去重");
  EXPECT_EQ(rule_display_name("text"), "仅按文本内容去重");
  EXPECT_EQ(rule_display_name("name"), "按名称去重");
  // An unknown rule is shown as the content rule, matching the worker, which runs an empty rule as
  // content.
  EXPECT_EQ(rule_display_name("other"), "按内容去重");
  EXPECT_EQ(action_display_name(engine::Mode::copy), "复制");
  EXPECT_EQ(action_display_name(engine::Mode::move), "移动");
  EXPECT_EQ(action_display_name(engine::Mode::delete_duplicates), "删除重复");
}

// The full-width blank U+3000 is trimmed like a space, so a choice made only of blanks counts as
// empty and gives the fallback.
TEST(SettledChoice, TrimsAndFallsBackWhenEmpty) {
  EXPECT_EQ(settled_choice("  name\t", "content"), "name");
  EXPECT_EQ(settled_choice(" \u3000 ", "content"), "content");
  EXPECT_EQ(settled_choice("", "copy"), "copy");
}

// One folder inside one root is enough to refuse, whichever of the two folders and whichever root
// it is. The primary root stands in when no roots are recorded. The default folders must pass
// although their paths begin with the source's path, which is why whole components have to be
// compared.
TEST(FoldersInsideSources, ProtectsEverySourceRootOrElseThePrimaryRoot) {
  struct Case {
    const char* name;
    const char* out;
    const char* rep;
    std::vector<std::string> roots;
    const char* src;
    bool refused;
  };
  const Case cases[] = {
      {"defaults beside the source",
       "/d/src_去重输出",
       "/d/src_重复收纳",
       {"/d/src"},
       "/d/src",
       false},
      {"output equals the source", "/d/src", "/d/rep", {"/d/src"}, "/d/src", true},
      {"output inside the source", "/d/src/out", "/d/rep", {"/d/src"}, "/d/src", true},
      {"duplicates inside the source", "/d/out", "/d/src/rep", {"/d/src"}, "/d/src", true},
      {"files from two folders, inside the first",
       "/d/a/out",
       "/d/rep",
       {"/d/a", "/d/b"},
       "/d/a",
       true},
      {"files from two folders, inside the second",
       "/d/out",
       "/d/b/rep",
       {"/d/a", "/d/b"},
       "/d/a",
       true},
      {"no roots recorded: the primary root", "/d/src/out", "/d/rep", {}, "/d/src", true},
      {"no roots recorded, outside", "/d/out", "/d/rep", {}, "/d/src", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(folders_inside_sources(c.out, c.rep, c.roots, c.src, PathStyle::posix, "/"),
              c.refused);
  }
  // Only the output folder is inside here, and only once letter case is folded; the duplicates
  // folder is on another drive.
  EXPECT_TRUE(folders_inside_sources("D:\\Data\\out", "E:\\rep", {"d:\\data"}, "d:\\data",
                                     PathStyle::windows, "C:\\"));
}

// The trailing slash has to go before the parent is taken. std::filesystem's parent_path of
// "/d/资料/" is "/d/资料", which would put the report inside the source.
TEST(ReportFolderOf, IsTheFolderHoldingThePrimaryRoot) {
  EXPECT_EQ(report_folder_of("/d/资料"), "/d");
  EXPECT_EQ(report_folder_of("/d/资料/"), "/d");
}

// Files in a fresh temporary folder, and the snapshot of a run over them.
class RunWorkerTest : public ::testing::Test {
 protected:
  // Files that the three rules group differently: 报告(1).txt is a name variant with other bytes;
  // c.txt has the same text as the smaller 报告.txt apart from trailing blank lines; d.txt and
  // e.txt are equal.
  RunSnapshot snapshot(const std::string& rule, const std::string& mode = "copy") {
    RunSnapshot s;
    std::vector<std::string> files = {
        dir_.write("src/c.txt", "hello\n\n\n"), dir_.write("src/d.txt", "same"),
        dir_.write("src/e.txt", "same"), dir_.write("src/报告.txt", "hello"),
        dir_.write("src/报告(1).txt", "other")};
    // Byte order puts 报告(1).txt before 报告.txt, as "(" sorts before ".". The name rule must still
    // call the numbered one the duplicate, so being first in the list does not decide.
    std::sort(files.begin(), files.end());
    // One root index per file, by position; all are 0, the only root given below. The size is read
    // here, before the list is moved away.
    const std::vector<std::uint32_t> root_of(files.size(), 0);
    s.files = std::move(files);
    // Built from s.files, since files has been moved from by now; this line must stay after the
    // move.
    s.root_for_file = engine::FileRoots(s.files, root_of, {dir_.at("src")});
    s.src_dir = dir_.at("src");
    // Output, duplicates and report all go beside src, so a run never writes into the folder it
    // reads.
    s.out_dir = dir_.at("src_去重输出");
    s.repeat_dir = dir_.at("src_重复收纳");
    s.report_dir = dir_.path();
    s.exts = {".txt", ".docx", ".pdf"};
    s.rule = rule;
    // The result is dereferenced unchecked, so callers must pass a mode name that parse_mode
    // knows.
    s.mode = *engine::parse_mode(mode);
    return s;
  }

  // A missing folder gives an empty list, where directory_iterator would throw. The names are
  // sorted because the iterator's order is unspecified.
  static std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Calls the worker directly on the test's thread, with a stop flag that is never set, and
  // returns what it queued in order.
  static std::vector<LogItem> run(const RunSnapshot& s) {
    LogQueue q;
    StopFlag stop;
    run_worker(s, q, stop);
    return q.drain();
  }

  testing::TempDir dir_;
};

bool has_line(const std::vector<LogItem>& items, const std::string& line) {
  return std::any_of(items.begin(), items.end(), [&](const LogItem& i) { return i.text == line; });
}

// In the text row c.txt is the duplicate although it sorts first, because the smaller 报告.txt with
// the same text is kept; e.txt repeats d.txt there as it does by content. The empty rule must act
// as content, both in the start line and in what it finds.
TEST_F(RunWorkerTest, RunsExactlyTheChosenRuleBetweenStartLineAndFinish) {
  struct Case {
    const char* rule;
    const char* shown;
    std::vector<std::string> duplicates;
  };
  const Case cases[] = {
      {"content", "按内容去重", {"e.txt"}},
      {"", "按内容去重", {"e.txt"}},
      {"text", "仅按文本内容去重", {"c.txt", "e.txt"}},
      {"name", "按名称去重", {"报告(1).txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    RunSnapshot s = snapshot(c.rule);
    auto items = run(s);
    // The start line, the report line and the end marker are the least a run leaves. Asserted, as
    // front() needs an item and size() - 2 would wrap around on a shorter list.
    ASSERT_GE(items.size(), 3u);
    EXPECT_EQ(items.front().text, std::string("开始处理（") + c.shown + "；处理方式：复制）…");
    EXPECT_EQ(items.back().kind, LogItem::Kind::run_finished);
    // Looking at the last item alone would miss a second marker earlier in the list.
    EXPECT_EQ(std::count_if(items.begin(), items.end(),
                            [](const LogItem& i) { return i.kind == LogItem::Kind::run_finished; }),
              1);
    EXPECT_EQ(names_in(s.repeat_dir), c.duplicates);
    const std::string report = dir_.at("duplicate_report.csv");
    EXPECT_TRUE(has_line(items, "报告文件：" + report));
    EXPECT_EQ(items[items.size() - 2].text, "报告文件：" + report);
    // All rows share one temporary folder. Left in place, e.txt from the content row would still
    // be among the duplicates when the name row looks. The sources need no cleaning: copy mode
    // leaves them, and snapshot() writes them anew.
    fs::remove_all(s.out_dir);
    fs::remove_all(s.repeat_dir);
    fs::remove(report);
  }
}

// Deleting takes the duplicate out of the source folder itself. The kept file still goes to the
// output folder, and no duplicates folder is made, as nothing is moved there.
TEST_F(RunWorkerTest, ShowsTheModeInTheStartLine) {
  RunSnapshot s = snapshot("name", "delete");
  auto items = run(s);
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items.front().text, "开始处理（按名称去重；处理方式：删除重复）…");
  EXPECT_FALSE(fs::exists(dir_.at("src/报告(1).txt")));
  EXPECT_TRUE(fs::exists(s.out_dir + "/报告.txt"));
  EXPECT_FALSE(fs::exists(s.repeat_dir));
}

TEST_F(RunWorkerTest, LogsAnEscapingFailureAndStillFinishes) {
  for (const char* rule : {"content", "text", "name"}) {
    SCOPED_TRACE(rule);
    RunSnapshot s = snapshot(rule);
    // A file stands where the output folder must be created.
    s.out_dir = dir_.write("blocker", "x") + "/out";
    auto items = run(s);
    ASSERT_GE(items.size(), 3u);
    EXPECT_EQ(items.back().kind, LogItem::Kind::run_finished);
    const std::string& last_line = items[items.size() - 2].text;
    // The error line takes the place the report line has in a run that went through, just before
    // the end marker.
    EXPECT_TRUE(last_line.starts_with("❌ 发生错误：")) << last_line;
    // Something must follow the prefix, so that the log gives a reason and not just the fact.
    EXPECT_GT(last_line.size(), std::string("❌ 发生错误：").size());
    for (const auto& i : items) EXPECT_FALSE(i.text.starts_with("报告文件：")) << i.text;
    fs::remove(dir_.at("blocker"));
  }
}

// The counters say how the run ended, for the status line: the worker alone knows whether the
// rule stopped or failed.
TEST_F(RunWorkerTest, SaysHowTheRunEndedInItsProgress) {
  struct Case {
    const char* why;
    bool stop_first;
    bool blocked;
    engine::RunOutcome outcome;
  };
  const Case cases[] = {
      {"went through", false, false, engine::RunOutcome::finished},
      {"stopped at its first stop point", true, false, engine::RunOutcome::stopped},
      {"a failure escaped the rule", false, true, engine::RunOutcome::failed},
  };
  // Each rule meets each ending, nine runs in all, since stopping and failing have to be reported
  // alike whichever rule is at work.
  for (const char* rule : {"content", "text", "name"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(rule) + ": " + c.why);
      RunSnapshot s = snapshot(rule);
      if (c.blocked) s.out_dir = dir_.write("blocker", "x") + "/out";
      LogQueue q;
      StopFlag stop;
      // Set before the worker starts, so the outcome does not depend on timing.
      if (c.stop_first) stop.set();
      // New for each case, so no outcome is left over from the one before. The environment keeps
      // only its address, so it has to outlive the call to run_worker.
      engine::RunProgress progress;
      engine::Env env = engine::real_env();
      env.progress = &progress;
      run_worker(s, q, stop, nullptr, env);
      EXPECT_EQ(progress.outcome(), c.outcome);
      // Goes before out_dir, which in the blocked case is a path beneath this file. Once it is
      // gone that path simply does not exist, and remove and remove_all take a missing path as
      // nothing to do, so the same four lines serve all cases.
      fs::remove(dir_.at("blocker"));
      fs::remove_all(s.out_dir);
      fs::remove_all(s.repeat_dir);
      fs::remove(dir_.at("duplicate_report.csv"));
    }
  }
}

}  // namespace
}  // namespace dedup::window
