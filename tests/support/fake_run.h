// FakeRun: one run's parameters, queue, log and environment on the fake disk ("/src" to "/out",
// duplicates in "/rep", the report in "/report"), for tests of the steps of a run.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/log_queue.h"
#include "common/stop_flag.h"
#include "engine/run_frame.h"
#include "tests/support/fake_file_system.h"
#include "tests/support/log_capture.h"

namespace dedup::testing {

class FakeRun : public ::testing::Test {
 protected:
  engine::RunParams params(const std::string& mode) { return params(mode, q); }
  engine::RunParams params(const std::string& mode, LogQueue& queue) {
    return engine::RunParams{.src_dir = "/src",
                             .out_dir = "/out",
                             .repeat_dir = "/rep",
                             .report_dir = "/report",
                             .op_mode = engine::parse_mode(mode).value(),
                             .qlog = queue,
                             .stop_flag = stop};
  }

  FakeFileSystem fs;
  LogQueue q;
  StopFlag stop;
  LogCapture log{q};
  engine::Env env{fs, nullptr};
  const engine::FailureLines lines{"[阶段2]"};
};

}  // namespace dedup::testing
