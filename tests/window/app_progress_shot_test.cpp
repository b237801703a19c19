// A picture of the window during a run, the progress bar half way with its stage line, kept in
// the build folder for people to look at.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/gated_extractor.h"
#include "tests/support/tcl_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_session.h"
#include "window/app.h"

namespace dedup::window {
namespace {

class ProgressShotTest : public testing::TkTest {};

TEST_F(ProgressShotTest, ARunHalfWayShowsItsBarAndStageLine) {
  testing::TempDir dir;
  for (int i = 101; i <= 120; ++i) {
    dir.write("资料/文档" + std::to_string(i) + ".txt", std::string(200 * i, 'x'));
  }
  // Each document takes a while, so that the rate is steady enough to tell the time left; the
  // eleventh holds the run half way.
  testing::GatedExtractor gate(11, std::chrono::milliseconds(400));
  testing::ScriptedDialogs dialogs;
  // As people see it, with drag and drop.
  ASSERT_NO_THROW(tk().call({"package", "require", "tkdnd"}));
  DND_AVAILABLE = true;
  {
    App app(tk(), top(), dialogs);
    DND_AVAILABLE = false;
    tk().call({"wm", "geometry", top(), "+0+0"});
    app.add_inputs({dir.at("资料")});
    app.set(app.var_rule, "text");
    app.run_env = [&] { return engine::Env{real_file_system(), gate.fn()}; };
    app.on_start();
    auto status = [&] { return tk().call({app.lbl_progress, "cget", "-text"}); };
    EXPECT_TRUE(testing::pump_until(
        [&] {
          return gate.holding() && status().find("剩余") != std::string::npos;
        },
        30))
        << status();
    EXPECT_TRUE(status().starts_with("扫描：10/20 个文件，剩余")) << status();
    tk().call({"update"});

    const std::string shots = DEDUP_SHOTS_DIR;
    std::filesystem::create_directories(shots);
    const std::string shot = shots + "/run_in_progress.png";
    std::filesystem::remove(shot);
    EXPECT_TRUE(testing::run_pumping(
        {"import", "-window", tk().call({"winfo", "id", top()}), shot}));
    EXPECT_GT(std::filesystem::file_size(shot), 0u);

    gate.open();
    EXPECT_TRUE(testing::pump_until([&] { return !app.worker_running.load(); }));
    testing::pump_events();
  }
}

}  // namespace
}  // namespace dedup::window
