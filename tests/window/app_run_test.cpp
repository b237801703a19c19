// Run control and drops on a real Tk window (needs a display): each rule run from the window, the
// refusals and confirmations of a start, stopping, a failing run, and drops through tkdnd.
#include <gtest/gtest.h>
#include <tcl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/gated_extractor.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_session.h"
#include "window/app.h"
#include "window/dialogs.h"
#include "window/tcl_interp.h"

namespace dedup::window {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One Tk interpreter for the whole program; null when there is no display.
Interp* shared_tk() {
  static std::unique_ptr<Interp> tk = []() -> std::unique_ptr<Interp> {
    if (std::getenv("DISPLAY") == nullptr) return nullptr;
    auto interp = std::make_unique<Interp>();
    try {
      interp->init_tcl();
      interp->init_tk();
      interp->call({"wm", "withdraw", "."});
    } catch (const std::exception&) {
      return nullptr;
    }
    return interp;
  }();
  return tk.get();
}

bool tkdnd_loaded(Interp& tk) {
  try {
    tk.call({"package", "require", "tkdnd"});
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Answers the window's questions from a script and records what was shown.
class ScriptedDialogs : public Dialogs {
 public:
  struct Shown {
    std::string title;
    std::string text;
  };
  std::vector<Shown> warnings;
  std::vector<Shown> questions;
  std::deque<bool> answers;           // an unscripted question is answered no
  std::function<void()> on_question;  // runs while a question is open

  std::string ask_folder(const std::string&) override { return {}; }
  std::vector<std::string> ask_open_files(const std::string&,
                                          const std::vector<FileType>&) override {
    return {};
  }
  void show_warning(const std::string& title, const std::string& text) override {
    warnings.push_back({title, text});
  }
  bool ask_yes_no(const std::string& title, const std::string& text) override {
    questions.push_back({title, text});
    if (on_question) on_question();
    if (answers.empty()) return false;
    bool a = answers.front();
    answers.pop_front();
    return a;
  }
};

class AppRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tk_ = shared_tk();
    if (tk_ == nullptr) GTEST_SKIP() << "no display";
    static int n = 0;
    top_ = ".run" + std::to_string(++n);
    tk_->call({"toplevel", top_});
  }

  void TearDown() override {
    if (tk_ == nullptr) return;
    if (app_) wait_idle();
    app_.reset();
    tk_->call({"destroy", top_});
    DND_AVAILABLE = false;
  }

  App& make_app(bool with_dnd = false) {
    DND_AVAILABLE = with_dnd;
    app_ = std::make_unique<App>(*tk_, top_, dialogs_);
    return *app_;
  }

  // Runs the event loop (timers, the log pump) for about `ms` milliseconds.
  void pump_for(int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < until) {
      while (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT) != 0) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // Runs the event loop until the window is idle again: no worker, inputs unlocked.
  void wait_idle() {
    const auto until = Clock::now() + std::chrono::seconds(120);
    while (app_->worker_running.load() || app_->_ui_locked) {
      ASSERT_LT(Clock::now(), until) << "the run did not end";
      while (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT) != 0) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pump_for(150);  // lines logged after the run ended
  }

  std::string state(const std::string& widget) { return tk_->call({widget, "cget", "-state"}); }

  std::vector<std::string> input_controls() {
    App& a = *app_;
    return {a.ent_out,        a.btn_choose_out,  a.ent_rep,          a.btn_choose_rep,
            a.ent_ext,        a.rb_rule_content, a.rb_rule_text,     a.rb_rule_name,
            a.rb_action_copy, a.rb_action_move,  a.rb_action_delete, a.btn_add_files,
            a.btn_add_folder, a.btn_clear_inputs};
  }

  // Idle: start usable, stop not, every input unlocked (the duplicates field follows the mode).
  void expect_idle() {
    EXPECT_FALSE(app_->_ui_locked);
    EXPECT_EQ(state(app_->btn_start), "normal");
    EXPECT_EQ(state(app_->btn_stop), "disabled");
    const bool uses_rep = app_->get(app_->var_action) != "delete";
    for (const auto& w : input_controls()) {
      SCOPED_TRACE(w);
      const bool rep_control = w == app_->ent_rep || w == app_->btn_choose_rep;
      EXPECT_EQ(state(w), rep_control && !uses_rep ? "disabled" : "normal");
    }
  }

  std::vector<std::string> log_lines() {
    std::string text = tk_->call({app_->txt, "get", "1.0", "end-1c"});
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::size_t end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(pos, end - pos));
      pos = end + 1;
    }
    return lines;
  }

  bool logged_line_starting(const std::string& prefix) {
    for (const auto& l : log_lines())
      if (l.starts_with(prefix)) return true;
    return false;
  }

  static std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (e.is_regular_file()) names.push_back(fs::relative(e.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // A source folder whose files the three rules group differently: sub/b.txt equals a.txt,
  // c.txt has a.txt's text with trailing blank lines, 报告(1).txt is a name variant of 报告.txt.
  std::string make_source() {
    dir_.write("src/a.txt", "alpha");
    dir_.write("src/sub/b.txt", "alpha");
    dir_.write("src/c.txt", "alpha\n\n");
    dir_.write("src/报告.txt", "x");
    dir_.write("src/报告(1).txt", "y");
    return dir_.at("src");
  }

  Interp* tk_ = nullptr;
  std::string top_;
  ScriptedDialogs dialogs_;
  std::unique_ptr<App> app_;
  testing::TempDir dir_;
};

TEST_F(AppRunTest, RunsEachRuleFromTheWindowAndRestoresTheControls) {
  struct Case {
    const char* rule;
    const char* shown;
    std::vector<std::string> kept;
    std::vector<std::string> duplicates;
  };
  const Case cases[] = {
      {"content", "按内容去重", {"a.txt", "c.txt", "报告(1).txt", "报告.txt"}, {"b.txt"}},
      {"text", "仅按文本内容去重", {"a.txt", "报告(1).txt", "报告.txt"}, {"b.txt", "c.txt"}},
      {"name", "按名称去重", {"a.txt", "c.txt", "sub/b.txt", "报告.txt"}, {"报告(1).txt"}},
  };
  const std::string src = make_source();
  App& app = make_app();
  app.add_inputs({src});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    app.set(app.var_rule, c.rule);
    app.on_start();
    EXPECT_TRUE(app._ui_locked);
    EXPECT_EQ(state(app.btn_start), "disabled");
    EXPECT_EQ(state(app.btn_stop), "normal");
    wait_idle();
    expect_idle();
    EXPECT_TRUE(dialogs_.warnings.empty());
    EXPECT_TRUE(dialogs_.questions.empty());

    EXPECT_EQ(names_in(dir_.at("src_去重输出")), c.kept);
    EXPECT_EQ(names_in(dir_.at("src_重复收纳")), c.duplicates);
    const std::string report = dir_.at("duplicate_report.csv");
    EXPECT_TRUE(fs::exists(report));
    auto lines = log_lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), std::string("开始处理（") + c.shown + "；处理方式：复制）…");
    EXPECT_TRUE(logged_line_starting("🎉"));
    EXPECT_EQ(lines.back(), "报告文件：" + report);

    tk_->call({app.txt, "delete", "1.0", "end"});
    fs::remove_all(dir_.at("src_去重输出"));
    fs::remove_all(dir_.at("src_重复收纳"));
    fs::remove(report);
  }
}

TEST_F(AppRunTest, RefusesAStartThatWouldWriteIntoASourceOrHasNoFiles) {
  const std::string src = make_source();
  dir_.write("other/x.txt", "other");
  struct Case {
    const char* name;
    std::vector<std::string> inputs;
    std::string out;  // "" keeps the automatic output folder
    std::string text;
  };
  const Case cases[] = {
      {"no files", {}, "", "请先在上方“文件列表/拖入区”添加要处理的文件或文件夹。"},
      {"output equals the source", {src}, src, "输出/重复目录不能放在所选来源目录内部。"},
      {"output inside the source",
       {src},
       src + "/sub/out",
       "输出/重复目录不能放在所选来源目录内部。"},
      // Only files added: both of their folders are protected, not just the primary root.
      {"output inside the second file-only root",
       {dir_.at("src/a.txt"), dir_.at("other/x.txt")},
       dir_.at("other/out"),
       "输出/重复目录不能放在所选来源目录内部。"},
  };
  App& app = make_app();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app.clear_inputs();
    app.add_inputs(c.inputs);
    if (!c.out.empty()) app.set(app.var_out, c.out);
    dialogs_.warnings.clear();
    app.on_start();
    ASSERT_EQ(dialogs_.warnings.size(), 1u);
    EXPECT_EQ(dialogs_.warnings[0].title, "提示");
    EXPECT_EQ(dialogs_.warnings[0].text, c.text);
    EXPECT_FALSE(app.worker_running.load());
    pump_for(150);
    expect_idle();
    EXPECT_TRUE(log_lines().empty());
    EXPECT_TRUE(dialogs_.questions.empty());
    app.set(app.var_out, "");
  }
  EXPECT_FALSE(fs::exists(dir_.at("other/out")));
  EXPECT_FALSE(fs::exists(src + "/sub/out"));
}

TEST_F(AppRunTest, FillsMissingFoldersFromThePrimaryRootBeforeRunning) {
  const std::string src = make_source();
  App& app = make_app();
  app.add_inputs({src});
  app.set(app.var_out, "   ");
  app.set(app.var_rep, dir_.at("mine"));
  app.set(app.var_src, dir_.at("gone"));  // no longer a folder: the first file's folder is used
  app.on_start();
  wait_idle();
  EXPECT_EQ(app.get(app.var_src), src);
  EXPECT_EQ(app.get(app.var_out), dir_.at("src_去重输出"));
  EXPECT_EQ(app.get(app.var_rep), dir_.at("mine"));
  EXPECT_EQ(names_in(dir_.at("mine")), std::vector<std::string>{"b.txt"});
  EXPECT_TRUE(fs::exists(dir_.at("duplicate_report.csv")));
}

TEST_F(AppRunTest, AsksBeforeProcessingEveryFileWhenTheFilterIsEmpty) {
  const std::string src = make_source();
  dir_.write("src/pic.jpg", "zz");
  App& app = make_app();
  app.add_inputs({src});
  app.set(app.var_exts, " ; ");

  bool locked_while_asked = true;
  dialogs_.on_question = [&] { locked_while_asked = app._ui_locked; };
  dialogs_.answers = {false};
  app.on_start();
  ASSERT_EQ(dialogs_.questions.size(), 1u);
  EXPECT_EQ(dialogs_.questions[0].title, "确认");
  EXPECT_EQ(dialogs_.questions[0].text, "扩展名为空，将处理所有文件，确定继续？");
  EXPECT_FALSE(locked_while_asked);
  EXPECT_FALSE(app.worker_running.load());
  pump_for(150);
  expect_idle();
  EXPECT_TRUE(log_lines().empty());
  EXPECT_FALSE(fs::exists(dir_.at("src_去重输出")));

  dialogs_.answers = {true};
  app.on_start();
  wait_idle();
  expect_idle();
  EXPECT_EQ(dialogs_.questions.size(), 2u);
  // Every file ran, the picture too.
  EXPECT_TRUE(fs::exists(dir_.at("src_去重输出/pic.jpg")));
}

TEST_F(AppRunTest, AsksAboutDeletingOnlyAfterLockingAndUnlocksOnNo) {
  const std::string src = make_source();
  App& app = make_app();
  app.add_inputs({src});
  app.set(app.var_action, "delete");

  std::vector<std::string> states_while_asked;
  dialogs_.on_question = [&] {
    states_while_asked = {state(app.btn_start), state(app.btn_stop), state(app.ent_out),
                          state(app.rb_action_copy), state(app.btn_add_folder)};
  };
  dialogs_.answers = {false};
  app.on_start();
  ASSERT_EQ(dialogs_.questions.size(), 1u);
  EXPECT_EQ(dialogs_.questions[0].title, "确认");
  EXPECT_EQ(dialogs_.questions[0].text,
            "你选择了“删除重复”。\n\n重复文件将被直接删除（无法恢复）。\n建议先备份源目录。\n\n"
            "确定继续吗？");
  EXPECT_EQ(states_while_asked,
            (std::vector<std::string>{"disabled", "normal", "disabled", "disabled", "disabled"}));
  EXPECT_FALSE(app.worker_running.load());
  pump_for(150);
  expect_idle();
  EXPECT_EQ(state(app.ent_rep), "disabled");
  EXPECT_TRUE(log_lines().empty());
  EXPECT_TRUE(fs::exists(dir_.at("src/sub/b.txt")));

  dialogs_.answers = {true};
  app.on_start();
  wait_idle();
  expect_idle();
  EXPECT_FALSE(fs::exists(dir_.at("src/sub/b.txt")));
  EXPECT_EQ(log_lines().front(), "开始处理（按内容去重；处理方式：删除重复）…");
}

// A word that names no action (only a script could set one) starts nothing and never deletes.
TEST_F(AppRunTest, AnUnknownActionWordIsRefusedBeforeAnythingIsTouched) {
  const std::string src = make_source();
  App& app = make_app();
  app.add_inputs({src});
  const auto names_before = names_in(src);
  for (const char* word : {"Copy", "mvoe", "delete "}) {
    SCOPED_TRACE(word);
    dialogs_.warnings.clear();
    app.set(app.var_action, word);
    app.on_start();
    const bool trimmed_delete = std::string(word) == "delete ";
    if (trimmed_delete) {
      // Blanks around a choice are no other word: this is "delete", which asks first.
      ASSERT_EQ(dialogs_.questions.size(), 1u);
      dialogs_.questions.clear();
      continue;
    }
    ASSERT_EQ(dialogs_.warnings.size(), 1u);
    EXPECT_EQ(dialogs_.warnings[0].text, std::string("未知的处理方式，未开始处理：") + word);
    EXPECT_FALSE(app.worker_running.load());
    EXPECT_EQ(state(app.btn_start), "normal");
    EXPECT_EQ(state(app.btn_stop), "disabled");
    EXPECT_EQ(state(app.btn_add_folder), "normal");
    EXPECT_EQ(names_in(src), names_before);
    EXPECT_FALSE(fs::exists(dir_.at("src_去重输出")));
  }
}

// A preview of a deletion asks nothing (it deletes nothing), changes nothing on disk and writes only
// its own report.
TEST_F(AppRunTest, APreviewAsksNothingAndLeavesTheDiskAsItWas) {
  const std::string src = make_source();
  App& app = make_app();
  app.add_inputs({src});
  app.set(app.var_action, "delete");
  app.set(app.var_exts, "");
  app.set(app.var_preview, "1");
  const auto names_before = names_in(src);
  app.on_start();
  EXPECT_EQ(state(app.chk_preview), "disabled");
  wait_idle();
  expect_idle();
  EXPECT_TRUE(dialogs_.questions.empty());
  EXPECT_EQ(names_in(src), names_before);
  EXPECT_TRUE(fs::exists(dir_.at("src/sub/b.txt")));
  EXPECT_FALSE(fs::exists(dir_.at("src_去重输出")));
  EXPECT_FALSE(fs::exists(dir_.at("duplicate_report.csv")));
  EXPECT_TRUE(fs::exists(dir_.at("duplicate_report_预览.csv")));
  EXPECT_TRUE(logged_line_starting("预览：删除 "));
  EXPECT_TRUE(logged_line_starting("🔍 预览完成：将处理 "));
}

TEST_F(AppRunTest, StopEndsARunWithTheRuleStopLine) {
  // Enough equal-sized files that the run is still indexing or fingerprinting when stop comes.
  for (int i = 0; i < 3000; ++i) dir_.write("many/f" + std::to_string(i) + ".txt", "same");
  App& app = make_app();
  app.add_inputs({dir_.at("many")});
  app.on_start();
  ASSERT_TRUE(app.worker_running.load());
  app.on_stop();
  wait_idle();
  expect_idle();
  auto lines = log_lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_TRUE(logged_line_starting("开始处理（按内容去重；处理方式：复制）…"));
  EXPECT_TRUE(logged_line_starting("正在请求停止，请稍候…"));
  EXPECT_TRUE(logged_line_starting("⚠️ 已停止（阶段"));
  EXPECT_FALSE(logged_line_starting("报告文件："));
  EXPECT_FALSE(logged_line_starting("🎉"));
}

TEST_F(AppRunTest, StopWhenIdleDoesNothing) {
  App& app = make_app();
  app.add_inputs({make_source()});
  app.on_stop();
  pump_for(250);
  EXPECT_TRUE(log_lines().empty());
  expect_idle();
  EXPECT_FALSE(app.stop_event.is_set());
}

TEST_F(AppRunTest, AFailingRunIsLoggedAndTheWindowReturnsToIdle) {
  App& app = make_app();
  app.add_inputs({make_source()});
  // A file stands where the output folder must be created.
  app.set(app.var_out, dir_.write("blocker", "x") + "/out");
  app.on_start();
  wait_idle();
  expect_idle();
  auto lines = log_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().starts_with("❌ 发生错误：")) << lines.back();
  EXPECT_TRUE(dialogs_.warnings.empty());
  // It failed before any stage: the status line says only that.
  EXPECT_EQ(tk_->call({app.lbl_progress, "cget", "-text"}), "出错");

  // The next run works again.
  app.set(app.var_out, "");
  app.on_start();
  wait_idle();
  EXPECT_TRUE(logged_line_starting("报告文件："));
}

TEST_F(AppRunTest, TheProgressBarEndsFullAfterAFinishedRunAndStaysWhereAStoppedRunLeftIt) {
  for (int i = 101; i <= 120; ++i) {
    dir_.write("docs/文档" + std::to_string(i) + ".txt", "正文 " + std::to_string(i));
  }
  App& app = make_app();
  app.add_inputs({dir_.at("docs")});
  app.set(app.var_rule, "text");
  auto bar = [&](const char* option) { return tk_->call({app.bar_progress, "cget", option}); };
  auto status = [&] { return tk_->call({app.lbl_progress, "cget", "-text"}); };

  // Held at the eleventh document, the scan has ten of its twenty files behind it; the bar is the
  // whole run's, with the copying still to come.
  testing::GatedExtractor gate(11);
  app.run_env = [&] { return engine::Env{real_file_system(), gate.fn()}; };
  app.on_start();
  EXPECT_TRUE(testing::pump_until(
      [&] { return gate.holding() && status().starts_with("扫描：10/20 个文件"); }))
      << status();
  EXPECT_EQ(bar("-mode"), "determinate");
  const int held = std::stoi(bar("-value"));
  EXPECT_GT(held, 0);
  EXPECT_LT(held, 1000);
  app.on_stop();
  gate.open();
  wait_idle();
  // The eleventh file was scanned before the stop was seen; the line says where the run stopped,
  // and the bar stays where it last stood.
  EXPECT_TRUE(logged_line_starting("⚠️ 已停止：共扫描 11 个文件"));
  EXPECT_EQ(status(), "扫描：11/20 个文件，已停止");
  const std::string stopped_at = bar("-value");
  EXPECT_GE(std::stoi(stopped_at), held);
  pump_for(300);
  EXPECT_EQ(bar("-value"), stopped_at);

  // The next run, left alone, ends with the bar full and says it finished.
  app.run_env = engine::real_env;
  app.on_start();
  wait_idle();
  EXPECT_EQ(bar("-value"), "1000");
  EXPECT_EQ(bar("-mode"), "determinate");
  EXPECT_TRUE(status().starts_with("输出：20/20 个文件，")) << status();
  EXPECT_TRUE(status().ends_with("，完成")) << status();
}

TEST_F(AppRunTest, ATargetThatCannotBeRegisteredIsReportedOnceAndTheWindowWorksOn) {
  // Registration fails as it would with a broken extension: its command is missing.
  const bool had_tkdnd = tk_->call({"info", "commands", "::tkdnd::drop_target"}) != "";
  if (had_tkdnd) tk_->call({"rename", "::tkdnd::drop_target", "::dedup_test_drop_target"});
  ::testing::internal::CaptureStderr();
  App& app = make_app(/*with_dnd=*/true);
  const std::string err = ::testing::internal::GetCapturedStderr();
  if (had_tkdnd) tk_->call({"rename", "::dedup_test_drop_target", "::tkdnd::drop_target"});
  const std::string why = "invalid command name \"tkdnd::drop_target\"";
  EXPECT_EQ(err, "DND bind failed on txt_files: " + why + "\nDND bind failed: " + why +
                     "\nDND bind failed: " + why + "\n");
  app.add_inputs({make_source()});
  app.on_start();
  wait_idle();
  EXPECT_TRUE(logged_line_starting("报告文件："));
}

// Drops go through tkdnd's own drop handling: the dropped files are served as a text/uri-list
// selection by a widget of this program, as a drag source in the same program would.
class AppDropTest : public AppRunTest {
 protected:
  void SetUp() override {
    AppRunTest::SetUp();
    if (tk_ == nullptr) return;
    if (!tkdnd_loaded(*tk_)) GTEST_SKIP() << "tkdnd not installed";
    make_app(/*with_dnd=*/true);
    source_ = top_ + ".drag_source";
    tk_->call({"frame", source_});
    tk_->eval_literal(
        "proc ::dedup_test_serve_uris {offset max} {"
        "  string range $::dedup_test_uris $offset [expr {$offset + $max - 1}] }");
  }

  // Drops `files` (served as file URIs) onto `target`; returns tkdnd's answer to the source.
  std::string drop(const std::string& target, const std::vector<std::string>& files) {
    std::string uris;
    for (const auto& f : files) uris += "file://" + uri_escape(f) + "\r\n";
    tk_->set_var("::dedup_test_uris", uris);
    tk_->call({"selection", "handle", "-selection", "XdndSelection", "-type", "text/uri-list",
               source_, "::dedup_test_serve_uris"});
    tk_->call({"selection", "own", "-selection", "XdndSelection", source_});
    const std::string source_id = tk_->call({"winfo", "id", source_});
    tk_->set_var("::tkdnd::xdnd::_drag_source", source_id);
    tk_->set_var("::tkdnd::xdnd::_drop_target", target);
    for (const char* v : {"::tkdnd::xdnd::_common_drag_source_types", "::tkdnd::xdnd::_typelist",
                          "::tkdnd::xdnd::_types"})
      tk_->set_var(v, "text/uri-list");
    tk_->set_var("::tkdnd::xdnd::_common_drop_target_types", "DND_Files");
    tk_->set_var("::tkdnd::xdnd::_actionlist", "copy");
    tk_->set_var("::tkdnd::xdnd::_pressedkeys", "");
    tk_->set_var("::tkdnd::xdnd::_action", "copy");
    return tk_->call({"::tkdnd::xdnd::_HandleXdndDrop", "0"});
  }

  // Percent-escapes what a file URI may not hold as it stands.
  static std::string uri_escape(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char ch : path) {
      if (std::isalnum(ch) ||
          std::string_view("/-._~").find(static_cast<char>(ch)) != std::string_view::npos) {
        out.push_back(static_cast<char>(ch));
      } else {
        out += '%';
        out += hex[ch >> 4];
        out += hex[ch & 15];
      }
    }
    return out;
  }

  std::string source_;
};

TEST_F(AppDropTest, DroppedFoldersJoinTheListAndEnterLeaveAcceptTheAction) {
  dir_.write("my docs [1] $x/a.txt", "a");
  dir_.write("plain/b.txt", "b");
  dir_.write("other docs/c.txt", "c");
  App& app = *app_;
  // Two paths, one with blanks: tkdnd hands over the list "{.../my docs [1] $x} .../plain",
  // one element a path.
  EXPECT_EQ(drop(app.txt_files, {dir_.at("my docs [1] $x"), dir_.at("plain")}), "copy");
  EXPECT_EQ(app.input_sources,
            (std::vector<std::string>{dir_.at("my docs [1] $x"), dir_.at("plain")}));
  // Both with blanks: two braced items, one of them in the list already.
  drop(app.txt_files, {dir_.at("my docs [1] $x"), dir_.at("other docs")});
  EXPECT_EQ(app.input_sources.size(), 3u);
  EXPECT_EQ(app.input_sources.back(), dir_.at("other docs"));
  EXPECT_EQ(app.resolved_files->size(), 3u);
  // While a run holds the inputs locked, a drop changes nothing.
  app._set_inputs_state(true);
  drop(app.txt_files, {dir_.at("plain/b.txt")});
  EXPECT_EQ(app.input_sources.size(), 3u);
  app._set_inputs_state(false);
  app.after_poll();
  EXPECT_TRUE(logged_line_starting("⚠️ 未添加：" + dir_.at("my docs [1] $x") + "（已在列表中）"));
  EXPECT_TRUE(logged_line_starting("⚠️ 正在处理，拖入的内容未被采用。"));

  for (const auto& w : {app.txt_files, app.ent_out, app.ent_rep}) {
    SCOPED_TRACE(w);
    for (const char* event : {"<<DropEnter>>", "<<DropPosition>>", "<<DropLeave>>"}) {
      const std::string script = tk_->call({"bind", w, event});
      ASSERT_FALSE(script.empty()) << event;
      tk_->set_var("::dedup_test_script", script);
      tk_->eval_literal("set ::dedup_test_script [string map {%A move} $::dedup_test_script]");
      EXPECT_EQ(tk_->eval_literal("uplevel #0 $::dedup_test_script"), "move") << event;
    }
  }
}

TEST_F(AppDropTest, AFolderFieldTakesOneDroppedFolderAndNothingElse) {
  App& app = *app_;
  const std::string rep = dir_.at("资料/重复 收纳");
  fs::create_directories(rep);
  fs::create_directories(dir_.at("z w"));
  drop(app.ent_rep, {rep});
  EXPECT_EQ(app.get(app.var_rep), rep);
  // Two folders, a file, or an empty drop leave the field as it was, and say so.
  drop(app.ent_rep, {rep, dir_.at("z w")});
  drop(app.ent_rep, {dir_.write("a file.txt", "x")});
  tk_->set_var("::dedup_test_script", tk_->call({"bind", app.ent_rep, "<<Drop:DND_Files>>"}));
  tk_->eval_literal("uplevel #0 [string map [list %D [list {}] %A copy] $::dedup_test_script]");
  EXPECT_EQ(app.get(app.var_rep), rep);
  app.after_poll();
  EXPECT_TRUE(logged_line_starting("⚠️ 只能拖入一个文件夹，未更改重复收纳目录："));
}

}  // namespace
}  // namespace dedup::window
