// Run control without Tk: containment of folders, the display names of rules and actions, the
// checks a start makes, and the worker that runs one rule over a snapshot.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "common/log_queue.h"
#include "common/path_forms.h"
#include "common/snapshot.h"
#include "common/stop_flag.h"
#include "engine/plan_placement.h"
#include "engine/run_frame.h"
#include "engine/run_rule.h"

namespace dedup::window {

/// Pump interval of the log pane, in milliseconds.
inline constexpr int POLL_INTERVAL_MS = 100;

/// True when `child` equals `parent` or lies below it, comparing the absolute forms component by
/// component. POSIX compares letter case; Windows compares path normal forms, so D:\Data\out lies
/// inside d:\data. Any failure (an empty path, different drives) gives false.
/// Thread: any.
bool is_subpath(std::string_view child, std::string_view parent, PathStyle style,
                std::string_view cwd);
bool is_subpath(std::string_view child, std::string_view parent);

/// "按内容去重", "仅按文本内容去重" or "按名称去重"; any unknown rule shows as the content rule.
std::string rule_display_name(std::string_view rule);
/// "复制", "移动" or "删除重复".
std::string action_display_name(engine::Mode mode);

/// The trimmed text, or `fallback` when that is empty ("content" for the rule, "copy" for the
/// mode).
std::string settled_choice(std::string_view text, std::string_view fallback);

/// The roots a run must not write into: `source_roots`, or the primary root alone when there are
/// none. True when the output or the duplicates folder lies within any of them.
bool folders_inside_sources(std::string_view out_dir, std::string_view repeat_dir,
                            const std::vector<std::string>& source_roots, std::string_view src_dir,
                            PathStyle style, std::string_view cwd);
bool folders_inside_sources(std::string_view out_dir, std::string_view repeat_dir,
                            const std::vector<std::string>& source_roots, std::string_view src_dir);

/// The folder that holds the primary root's absolute form: where the report goes.
std::string report_folder_of(std::string_view src_dir);

// Titles and texts of the start's message boxes and the run's own log lines.
inline constexpr const char* TITLE_NOTICE = "提示";
inline constexpr const char* TITLE_CONFIRM = "确认";
inline constexpr const char* TEXT_NO_FILES =
    "请先在上方“文件列表/拖入区”添加要处理的文件或文件夹。";
inline constexpr const char* TEXT_INSIDE_SOURCE = "输出/重复目录不能放在所选来源目录内部。";
/// Followed by the word that names no action; nothing is started.
inline constexpr const char* TEXT_UNKNOWN_ACTION = "未知的处理方式，未开始处理：";
inline constexpr const char* TEXT_EMPTY_FILTER = "扩展名为空，将处理所有文件，确定继续？";
inline constexpr const char* TEXT_CONFIRM_DELETE =
    "你选择了“删除重复”。\n\n"
    "重复文件将被直接删除（无法恢复）。\n"
    "建议先备份源目录。\n\n"
    "确定继续吗？";
inline constexpr const char* LINE_STOP_REQUESTED = "正在请求停止，请稍候…";

/// Everything a run works on, taken on the window's thread before the worker starts; the inputs
/// are the window's own snapshots, shared rather than copied.
struct RunSnapshot {
  Snapshot<std::vector<std::string>> files;
  Snapshot<engine::FileRoots> root_for_file;
  Snapshot<engine::PathMap> root_alias;
  std::string src_dir;
  std::string out_dir;
  std::string repeat_dir;
  std::string report_dir;
  std::vector<std::string> exts;  ///< parsed extension filter; empty: every file
  std::string rule;               ///< "content", "text" or "name" (others run the content rule)
  engine::Mode mode = engine::Mode::copy;
  bool preview = false;           ///< only show what the run would do
};

/// The run on the worker's thread: logs the start line, calls exactly one rule procedure, logs the
/// report path (or "❌ 发生错误：{e}" when anything escapes the rule) and always ends with the
/// "run finished" item. `running`, when given, is cleared just before that item, so whoever reads
/// the item sees the worker as no longer running. The rule works in `env` (and counts its
/// progress where env.progress says, which then also says how the run ended). Returns the rule's
/// result (all empty when it failed). Never throws. The benchmark driver runs its rules through
/// this function too.
/// Thread: the worker; it touches only its snapshot, `qlog`, `stop_flag`, `running` and what
/// `env` leads to.
engine::RunResult run_worker(const RunSnapshot& snap, LogQueue& qlog, StopFlag& stop_flag,
                             std::atomic<bool>* running = nullptr,
                             const engine::Env& env = engine::real_env()) noexcept;

}  // namespace dedup::window
