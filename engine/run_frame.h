// The run frame shared by the three rules: RunParams, RunResult, the environment a run works in,
// the groups rules form, and the run's set-up and close.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/file_system.h"
#include "common/log_queue.h"
#include "common/snapshot.h"
#include "common/stop_flag.h"
#include "doctext/text_sink.h"
#include "engine/act_on_files.h"
#include "engine/gather_files.h"
#include "engine/plan_placement.h"
#include "engine/report_csv.h"
#include "engine/run_progress.h"
#include "engine/source_states.h"
#include "engine/work_pool.h"

namespace dedup::engine {

/// The parameters of every rule procedure. Built with designated initialisers
/// (`RunParams{.src_dir = ..., .qlog = q, ...}`): the two references must be named, every other
/// field left out keeps its default (no folder, every extension, walk src_dir).
struct RunParams {
  std::string src_dir{};                         ///< primary source root (may be empty)
  std::string out_dir{};                         ///< receives the kept files
  std::string repeat_dir{};                      ///< receives duplicates in "copy" and "move"
  std::string report_dir{};                      ///< folder of the report
  std::optional<ExtSet> allowed_exts{};          ///< used only when the rule walks src_dir itself
  Mode op_mode = Mode::copy;                     ///< copy, move, or delete duplicates
  LogQueue& qlog;                                ///< where every message goes
  StopFlag& stop_flag;                           ///< polled at each rule's stop points
  /// The files, in order; absent: walk src_dir. The window's inputs are snapshots, so a run takes
  /// them without copying a path.
  Snapshot<std::vector<std::string>> files_list{};
  Snapshot<FileRoots> root_for_file{};           ///< absolute file path -> its source root
  Snapshot<PathMap> root_alias{};                ///< absolute root path -> alias folder in out_dir
};

/// (files processed, duplicates disposed of, report path or "").
struct RunResult {
  std::size_t processed = 0;
  std::size_t duplicates = 0;
  std::string report_path;
  bool operator==(const RunResult&) const = default;
};

/// Text of a document for the fingerprints, or none (doctext::extract_text on the real disk).
using TextExtractor = std::function<std::optional<std::string>(const std::string& path)>;
/// The text `extract` gives for a file of that path holding `bytes`, without reading it again
/// (doctext::extract_text_of_bytes on the real disk).
using BytesTextExtractor =
    std::function<std::optional<std::string>(const std::string& path, std::string_view bytes)>;

/// Hands a document's text to `sink` as it is produced, so that it never stands in memory whole;
/// false for none (doctext::stream_text on the real disk).
using TextStreamer = std::function<bool(const std::string& path, doctext::TextSink& sink)>;
/// The same from the file's bytes, read already (doctext::stream_text_of_bytes on the real disk).
using BytesTextStreamer = std::function<bool(const std::string& path, std::string_view bytes,
                                             doctext::TextSink& sink)>;

/// What a run touches besides its parameters; tests swap in a fake disk or a counting extractor.
struct Env {
  FileSystem& fs;
  TextExtractor extract;
  /// Threads that compute fingerprints and the report's digests ahead of the rule (the threads of
  /// a run: engine/THREADS.md); above 1, the run also reads ahead, and moves and deletions remove
  /// their sources behind on a lane of their own (`fs`, `extract` and `extract_bytes` must then
  /// be safe to call from several threads). 1 does each step where the
  /// rule needs it. Results, log lines, the disk and stop points are the same either way, provided
  /// that `extract` answers alike for files of one lower-cased extension and the same bytes, and
  /// none for other than .txt, .docx and .pdf files, as doctext::extract_text does: the content
  /// rule then skips work that cannot change a group, and the text rule extracts the text of
  /// copies of one .docx or .pdf once.
  std::size_t threads = 1;
  /// When set, the text rule's threads take a document's text from the bytes they have just read
  /// to recognise copies, instead of having `extract` read the file again.
  BytesTextExtractor extract_bytes = nullptr;
  /// When set, texts are taken as they stream out of the extractors rather than whole from
  /// `extract` and `extract_bytes`: the fingerprints are the same, the memory they need bounded.
  TextStreamer stream = nullptr;
  BytesTextStreamer stream_bytes = nullptr;
  /// When set, the run counts its files and bytes there, stage by stage, for a progress display.
  RunProgress* progress = nullptr;
  /// The threads the run computes ahead on (run_rule makes them, `threads` of them, when there is
  /// more than one); none: each part that works ahead makes its own pool when used on its own.
  WorkPool* pool = nullptr;
  /// The thread the run reads ahead on (run_rule makes it when `threads` is above 1); none: as
  /// for `pool`.
  WorkPool* io = nullptr;
};

/// The text of `path` into `sink` as `env` gives it: streamed when it can, else whole; from
/// `bytes` (the file's content, read already) when given and `env` can take it from them.
/// False for none.
bool text_into(const Env& env, const std::string& path, const std::string* bytes,
               doctext::TextSink& sink);
Env real_env();

/// The words of a rule's per-file failure lines: "{tag} 复制/移动失败: {src} -> {dst} ({e})",
/// "{tag} 删除重复失败: {dup} ({e})" and "{tag} 处理重复失败: {dup} -> {rep_dst} ({e})".
struct FailureLines {
  std::string_view tag;                          ///< e.g. "[按名称去重]"
  std::string_view keep_failed = "复制/移动失败";  ///< the text rule's groups say "复制/移动失败(保留)"
};

/// The files that got a failure line in a run, each counted once, for the line that follows the
/// completion line. Thread: the run's.
class FailedFiles {
 public:
  void add(const std::string& path) { paths_.insert(path); }
  std::size_t count() const { return paths_.size(); }

 private:
  std::unordered_set<std::string> paths_;
};

/// One group as a rule decided it: keepers in placing order, duplicates in disposal order.
struct Group {
  std::vector<std::string> keepers;
  std::vector<std::string> duplicates;
  /// The duplicates hold the keeper's content (the content and text rules; the name rule compares
  /// names only). Then in "delete" a duplicate goes only while that content is safe: its keeper
  /// placed, or still in its source as it was compared.
  bool same_content = true;
};

/// What a run keeps from its set-up to its close: its clock and the files that got a failure line.
struct RunRecord {
  std::chrono::steady_clock::time_point start;
  FailedFiles failed;
  /// What stood at the report's path as the run began: only that, an earlier report, is replaced.
  std::optional<FileState> report_at_start = std::nullopt;
};

/// The start of a run: its record, and the output (and, outside "delete", duplicates) folder made;
/// a preview makes none. Throws: FileError when a folder cannot be created (ends the run).
RunRecord set_up_run(const RunParams& p, const Env& env, bool preview = false);

/// The close of a run that was not stopped early: writes the report, then logs
/// "{done_prefix}：处理 {processed} 个文件，发现重复 {n} 个；耗时 {dt:.1f}s", e.g. with the prefix
/// "🎉 完成", and when any file got a failure line, "⚠️ 有 {n} 个文件处理失败，详见上方日志。"
/// right after it, so that a run with failures never reads as a plain success. `known`: kept
/// files' digests already read (Outcomes::digests). Returns (processed, pairs, report path).
RunResult finish_run(const DupGroups& dup_groups, std::size_t processed, std::string_view done_prefix,
                     const RunRecord& record, const RunParams& p, const Env& env,
                     const KnownDigests& known = {});

/// Seconds since the run started, with one decimal ("3.2").
std::string elapsed_text(const RunRecord& record);

}  // namespace dedup::engine
