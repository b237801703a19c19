// Run control without Tk: is_subpath, display names, start checks and the worker.
#include "window/run_control.h"

#include <exception>
#include <optional>

#include "common/text_forms.h"
#include "engine/run_frame.h"

namespace dedup::window {
namespace {

bool is_separator(char c, PathStyle style) {
  return c == '/' || (style == PathStyle::windows && c == '\\');
}

}  // namespace

bool is_subpath(std::string_view child, std::string_view parent, PathStyle style,
                std::string_view cwd) {
  try {
    if (child.empty() || parent.empty()) return false;
    std::string c = absolute_form(child, style, cwd);
    std::string p = absolute_form(parent, style, cwd);
    if (c.empty() || p.empty()) return false;
    if (style == PathStyle::windows) {
      // Names differ only in letter case there, so a folder typed in another case is the same one.
      c = path_normal_form(c, style);
      p = path_normal_form(p, style);
    }
    if (c == p) return true;
    if (!c.starts_with(p)) return false;
    // Absolute forms end in a separator only at a root, so the next character decides whether
    // the parent's last component is whole.
    return is_separator(p.back(), style) || is_separator(c[p.size()], style);
  } catch (const std::exception&) {
    return false;
  }
}

bool is_subpath(std::string_view child, std::string_view parent) {
  try {
    return is_subpath(child, parent, native_style, current_folder());
  } catch (const std::exception&) {
    return false;
  }
}

std::string rule_display_name(std::string_view rule) {
  if (rule == "text") return "仅按文本内容去重";
  if (rule == "name") return "按名称去重";
  return "按内容去重";
}

std::string action_display_name(engine::Mode mode) {
  switch (mode) {
    case engine::Mode::copy:
      return "复制";
    case engine::Mode::move:
      return "移动";
    case engine::Mode::delete_duplicates:
      break;
  }
  return "删除重复";
}

std::string settled_choice(std::string_view text, std::string_view fallback) {
  std::string s = strip_white_space(text);
  return s.empty() ? std::string(fallback) : s;
}

bool folders_inside_sources(std::string_view out_dir, std::string_view repeat_dir,
                            const std::vector<std::string>& source_roots, std::string_view src_dir,
                            PathStyle style, std::string_view cwd) {
  std::vector<std::string> roots = source_roots;
  if (roots.empty()) roots.emplace_back(src_dir);
  for (const auto& r : roots) {
    if (is_subpath(out_dir, r, style, cwd) || is_subpath(repeat_dir, r, style, cwd)) return true;
  }
  return false;
}

bool folders_inside_sources(std::string_view out_dir, std::string_view repeat_dir,
                            const std::vector<std::string>& source_roots,
                            std::string_view src_dir) {
  std::string cwd;
  try {
    cwd = current_folder();
  } catch (const std::exception&) {
    // Relative folders then fail their absolute form and count as outside; the settled folders
    // are absolute already.
  }
  return folders_inside_sources(out_dir, repeat_dir, source_roots, src_dir, native_style, cwd);
}

std::string report_folder_of(std::string_view src_dir) { return folder_of(absolute_form(src_dir)); }

engine::RunResult run_worker(const RunSnapshot& snap, LogQueue& qlog, StopFlag& stop_flag,
                             std::atomic<bool>* running, const engine::Env& env) noexcept {
  engine::RunResult result;
  try {
    qlog.put("开始处理（" + rule_display_name(snap.rule) + "；处理方式：" +
             action_display_name(snap.mode) + "）…");
    std::optional<engine::ExtSet> allowed;
    if (!snap.exts.empty()) allowed = engine::ExtSet(snap.exts.begin(), snap.exts.end());
    const engine::RunParams params{.src_dir = snap.src_dir,
                                   .out_dir = snap.out_dir,
                                   .repeat_dir = snap.repeat_dir,
                                   .report_dir = snap.report_dir,
                                   .allowed_exts = std::move(allowed),
                                   .op_mode = snap.mode,
                                   .qlog = qlog,
                                   .stop_flag = stop_flag,
                                   .files_list = snap.files,
                                   .root_for_file = snap.root_for_file,
                                   .root_alias = snap.root_alias};
    // The rule's own procedure, dedupe_process_text_only, dedupe_process_by_name or
    // dedupe_process, is run_rule with that rule.
    result = engine::run_rule(engine::parse_rule(snap.rule), params, env, {snap.preview});
    if (!result.report_path.empty()) qlog.put("报告文件：" + result.report_path);
    // A rule that returns before going through all its stages was stopped.
    if (env.progress && env.progress->outcome() == engine::RunOutcome::running) {
      env.progress->set_outcome(engine::RunOutcome::stopped);
    }
  } catch (const std::exception& e) {
    qlog.put(std::string("❌ 发生错误：") + e.what());
    if (env.progress) env.progress->set_outcome(engine::RunOutcome::failed);
  } catch (...) {
    // The thread's entry point is a boundary too: nothing may end the process from here.
    qlog.put("❌ 发生错误：unknown error");
    if (env.progress) env.progress->set_outcome(engine::RunOutcome::failed);
  }
  if (running != nullptr) running->store(false);
  qlog.put_run_finished();
  return result;
}

}  // namespace dedup::window
