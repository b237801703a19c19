// Text-only rule: normalised text fingerprints, text buckets, and its part in run_rule
// (dedupe_process_text_only).
//
// Its part: 1 gather the whole file list (no stop polling), then scan: one normalised-text
// fingerprint per file into text buckets -> per bucket (a batch): 2 group (members that still
// exist, smallest first). run_rule then plans, acts, reports and logs the completion line
// "🎉 仅按文本内容去重完成".
// Stop points: before each scanned file ("⚠️ 用户已请求停止，终止扫描。", leaves the scan); once
// after scanning ("⚠️ 已停止：共扫描 …", returns without a report); before each output bucket
// ("⚠️ 用户已请求停止，终止处理。", leaves the output loop, and the report and the completion
// line still follow).
// With env.threads > 1 the fingerprints are computed ahead on that many threads and taken in list
// order, so the scan's lines, stop points and buckets stay those of computing each one in turn.
// Copies of one document (one extension, the same bytes) then share one extraction (TextMemo).
#include "engine/group_by_text.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <span>
#include <stdexcept>
#include <system_error>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "common/errors.h"
#include "common/md5.h"
#include "common/text_forms.h"
#include "doctext/extract.h"
#include "engine/act_on_groups.h"
#include "engine/grouping.h"
#include "engine/run_rule.h"
#include "engine/fingerprint_pool.h"
#include "engine/group_by_content.h"
#include "engine/read_ahead.h"
#include "engine/text_digests.h"
#include "engine/text_memo.h"

namespace dedup::engine {

namespace {

constexpr FailureLines single_lines{"[阶段2-文本]"};
constexpr FailureLines group_lines{"[阶段2-文本]", "复制/移动失败(保留)"};

/// How many files the fingerprint threads may work ahead of the scan.
constexpr std::size_t kFileLookahead = 32;
/// Taking a fingerprint costs next to nothing, so a scan that waits waits for this many at once.
constexpr std::size_t kTakeBatch = 8;
/// How many documents are read ahead of the scan: well beyond the fingerprint threads.
constexpr std::size_t kScanReadAheadFiles = 256;

bool _at_progress_mark(std::size_t count, std::size_t total) {
  return count % 20 == 0 || count == total;
}

std::string _progress(std::size_t count, std::size_t total) {
  return std::to_string(count) + "/" + std::to_string(total) + " 个文件…";
}

/// The text's fingerprint, normalised as it streams by; none when it has no usable text.
std::optional<std::string> _normalized_hash(const std::string& path, const std::string* bytes,
                                            const Env& env) {
  NormalizedTextDigest text;
  if (!text_into(env, path, bytes, text)) return std::nullopt;
  return text.finish();
}

}  // namespace

std::optional<std::string> normalized_text_hash(const std::string& path, const Env& env) {
  return _normalized_hash(path, nullptr, env);
}

namespace {

/// A file's state just before its text is read (none when it cannot be read), and what the memo
/// found of its text.
struct ScanAnswer {
  std::optional<FileState> state;
  TextMemo::Answer text;
};

std::optional<FileState> _state_before_reading(const std::string& path, FileSystem& fs) {
  try {
    return fs.state(path);
  } catch (const std::exception&) {
    return std::nullopt;  // not read either: the file is kept on its own, and acting on it tells
  }
}

}  // namespace

TextScan scan_text_buckets(const std::vector<std::string>& files, const RunParams& p,
                           const Env& env, FailedFiles* failed) {
  std::vector<const std::string*> each;
  each.reserve(files.size());
  for (const std::string& f : files) each.push_back(&f);
  return scan_text_buckets(each, p, env, failed);
}

TextScan scan_text_buckets(const std::vector<const std::string*>& files, const RunParams& p,
                           const Env& env, FailedFiles* failed) {
  TextScan scan;
  scan.states.reserve(files.size());
  std::unordered_map<std::string, std::uint32_t> slot_of;
  // Each scanned file's bucket; the buckets are laid out once the scan is over.
  std::vector<std::uint32_t> bucket_of;
  bucket_of.reserve(files.size());
  std::uint32_t buckets = 0;
  // Extraction only reads, so it may run ahead of the scan; the results are taken in list order.
  TextMemo memo(env.fs);
  // A document the memo has read whole gives its text from those bytes, not from a second read.
  const auto fingerprint = [&env](const std::string& path, const std::string* bytes) {
    return _normalized_hash(path, bytes, env);
  };
  // Before what runs on them, so that they go after it.
  const PoolUse pool(env.pool, computing_threads(env.threads));
  const PoolUse io(env.io, io_threads(env.threads));
  std::unique_ptr<FingerprintPool<ScanAnswer>> ahead;
  // The documents the fingerprint threads will read, asked of the disk ahead of them: the threads
  // read one file each at a time, so a cold disk would otherwise serve only a few reads at once.
  std::unique_ptr<ReadAhead> read_ahead;
  if (pool.get() != nullptr) {
    if (io.get() != nullptr) {
      std::vector<const std::string*> documents;  // null for a file that is none
      documents.reserve(files.size());
      for (const std::string* f : files) {
        documents.push_back(doctext::has_text_extension(*f) ? f : nullptr);
      }
      read_ahead = std::make_unique<ReadAhead>(env.fs, *io.get(), std::move(documents),
                                               kScanReadAheadFiles, kReadAheadBytes,
                                               kTextMemoMaxBytes);
    }
    // A thread that meets a copy of a document another thread is extracting goes on to the next
    // file; the scan waits for that text when it takes the copy's answer.
    ahead = std::make_unique<FingerprintPool<ScanAnswer>>(
        files.size(),
        [&](std::size_t i) {
          ScanAnswer answer{_state_before_reading(*files[i], env.fs), {}};
          answer.text = memo.lookup(*files[i], fingerprint);
          return answer;
        },
        pool.get(), kFileLookahead, kTakeBatch);
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& path = *files[i];
    if (p.stop_flag.is_set()) {
      p.qlog.put("⚠️ 用户已请求停止，终止扫描。");
      break;
    }
    if (read_ahead) read_ahead->reached(i);
    std::optional<std::string> hash;
    std::optional<FileState> state;
    try {
      if (ahead) {
        ScanAnswer answer = ahead->take(i);
        state = answer.state;
        hash = memo.settle(path, answer.text, fingerprint);
      } else {
        state = _state_before_reading(path, env.fs);
        hash = normalized_text_hash(path, env);
      }
    } catch (const std::exception& e) {
      if (failed) failed->add(path);
      p.qlog.put("[阶段1-文本] 计算文本指纹失败：" + path + " (" + e.what() + ")");
    }
    advance(env.progress, 1, state ? state->size : 0);
    if (state) scan.states.push_back({path, *state});
    if (buckets == std::numeric_limits<std::uint32_t>::max()) {
      throw std::length_error("scan_text_buckets: too many files");
    }
    if (hash) {
      const auto [it, fresh] = slot_of.try_emplace(std::move(*hash), buckets);
      if (fresh) ++buckets;
      bucket_of.push_back(it->second);
    } else {
      bucket_of.push_back(buckets++);
    }
    if (_at_progress_mark(++scan.scanned, files.size())) {
      p.qlog.put("[阶段1-文本] 已扫描 " + _progress(scan.scanned, files.size()));
    }
  }
  slot_of = {};
  scan.buckets = TextBuckets(std::span(files).first(scan.scanned), bucket_of, buckets);
  return scan;
}

TextBuckets::TextBuckets(std::span<const std::string* const> files,
                         const std::vector<std::uint32_t>& bucket_of, std::size_t bucket_count)
    : members_(files.size()), starts_(bucket_count + 1, 0) {
  // A counting sort: each bucket's size, then its start, then its members in list order.
  for (const std::uint32_t b : bucket_of) ++starts_[b + 1];
  for (std::size_t b = 0; b < bucket_count; ++b) starts_[b + 1] += starts_[b];
  std::vector<std::size_t> next(starts_.begin(), starts_.end() - 1);
  for (std::size_t i = 0; i < files.size(); ++i) members_[next[bucket_of[i]]++] = files[i];
}

namespace {

/// Whether the file at `path` is gone. A file that is there but cannot be looked at (in a folder
/// that can be listed but not entered) is not: it stays in its bucket, and acting on it gives its
/// failure line, as the other rules give one.
bool _vanished(const std::string& path, FileSystem& fs) {
  if (fs.exists(path)) return false;
  try {
    fs.state(path);
    return false;
  } catch (const FileError& e) {
    return e.code() == std::errc::no_such_file_or_directory ||
           e.code() == std::errc::not_a_directory;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::optional<Group> group_text_bucket(const TextBucket& bucket, const Env& env) {
  std::vector<std::pair<std::uint64_t, const std::string*>> present;
  for (const std::string* m : bucket.paths) {
    if (!_vanished(*m, env.fs)) present.emplace_back(0, m);
  }
  if (present.empty()) return std::nullopt;
  if (present.size() > 1) {
    // Not guarded per file: a size that cannot be read ends the run.
    for (auto& [size, path] : present) size = env.fs.exists(*path) ? env.fs.file_size(*path) : 0;
    std::stable_sort(present.begin(), present.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first < b.first : *a.second < *b.second;
    });
  }
  Group g;
  g.keepers.push_back(*present.front().second);
  for (std::size_t i = 1; i < present.size(); ++i) g.duplicates.push_back(*present[i].second);
  return g;
}

namespace {

/// The text rule's part in a run: it gathers the whole list, scans every file for its text's
/// fingerprint, then gives each text bucket's group (its members that still exist) as one batch.
class TextGrouping final : public Grouping {
 public:
  TextGrouping(const RunParams& p, const Env& env) : p_(p), env_(env) {}

  const RuleWords& words() const override {
    static const RuleWords words{"⚠️ 用户已请求停止，终止处理。", true, "🎉 仅按文本内容去重完成"};
    return words;
  }

  std::optional<RunResult> gather(RunRecord& record) override {
    // In full before scanning; no stop point meanwhile.
    files_ = std::make_unique<RunFiles>(p_, env_);
    std::vector<const std::string*> files;
    while (const std::string* f = files_->next()) files.push_back(f);
    total_ = files.size();
    p_.qlog.put("[阶段1-文本] 正在扫描文件，共 " + std::to_string(total_) + " 个…");
    if (env_.progress) env_.progress->begin_stage(RunStage::scan, total_, std::nullopt);
    scan_ = scan_text_buckets(files, p_, env_, &record.failed);
    if (p_.stop_flag.is_set()) {
      p_.qlog.put("⚠️ 已停止：共扫描 " + std::to_string(scan_.scanned) + " 个文件，耗时 " +
                  elapsed_text(record) + "s");
      return RunResult{scan_.scanned, 0, ""};
    }
    if (env_.progress) {
      env_.progress->finish_stage();
      env_.progress->begin_stage(RunStage::output, scan_.scanned, noted_bytes(scan_.states));
    }
    return std::nullopt;
  }

  NotedStates take_states() override { return std::move(scan_.states); }

  CopyPlan copy_plan() const override {
    // Any file may be copied, and the buckets are placed in order.
    CopyPlan plan{scan_.buckets.members(), {}};
    plan.batch_starts.reserve(scan_.buckets.size());
    std::size_t start = 0;
    for (const TextBucket bucket : scan_.buckets) {
      plan.batch_starts.push_back(start);
      start += bucket.paths.size();
    }
    return plan;
  }

  bool has_next() const override { return next_ < scan_.buckets.size(); }

  Batch next_batch(Outcomes& out) override {
    const TextBucket bucket = scan_.buckets[next_++];
    await_removals_of(bucket.paths, out);  // a member may be another's link, moved just now
    Batch batch;
    if (std::optional<Group> g = group_text_bucket(bucket, env_)) {
      batch.groups.push_back(std::move(*g));
    }
    return batch;
  }

  void after_batch(const Batch& batch) override {
    // Counted by whole buckets of the members that were still there, so a count can step over a
    // multiple of 20 without a line.
    for (const Group& g : batch.groups) {
      output_ += g.keepers.size() + g.duplicates.size();
      if (_at_progress_mark(output_, total_)) {
        p_.qlog.put("[阶段2-文本] 已输出 " + _progress(output_, total_));
      }
    }
  }

  const FailureLines& lines_of(const Group& g) const override {
    return g.duplicates.empty() ? single_lines : group_lines;
  }
  std::size_t processed(const Outcomes&) const override { return scan_.scanned; }

 private:
  const RunParams& p_;
  const Env& env_;
  std::unique_ptr<RunFiles> files_;  // the paths scan_ refers to
  TextScan scan_;
  std::size_t total_ = 0;
  std::size_t output_ = 0;
  std::size_t next_ = 0;  // the next bucket
};

}  // namespace

std::unique_ptr<Grouping> text_grouping(const RunParams& p, const Env& env) {
  return std::make_unique<TextGrouping>(p, env);
}

RunResult dedupe_process_text_only(const RunParams& p, const Env& env) {
  return run_rule(Rule::text, p, env);
}

}  // namespace dedup::engine
