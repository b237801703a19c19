// Content rule: size buckets, content fingerprints, and its part in run_rule.
//
// Its part: 1 gather the files (list or lazy walk) and index them by size -> per size bucket (a
// batch): 2 group (a lone file is kept unfingerprinted; otherwise fingerprint each file and group
// by fingerprint, keeper first by lower-cased path). run_rule then plans, acts, reports and logs
// the completion line "🎉 完成".
// Stop points: before each indexed file ("⚠️ 已停止（阶段1）"), before each bucket
// ("⚠️ 已停止（阶段2）") and before each fingerprint ("⚠️ 已停止（阶段2-桶内）"); each returns
// without a report. The flag is not polled while one bucket's groups are placed.
// With env.threads > 1 the fingerprints of the next buckets are computed on that many threads while
// the current bucket is placed; stage 2 takes them in the same order, so its lines, stop points
// and groups stay those of computing each fingerprint where it is needed.
#include "engine/group_by_content.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>

#include "common/errors.h"
#include "common/md5.h"
#include "common/path_forms.h"
#include "common/text_forms.h"
#include "doctext/extract.h"
#include "engine/act_on_groups.h"
#include "engine/grouping.h"
#include "engine/run_rule.h"
#include "engine/fingerprint_bucket.h"
#include "engine/fingerprint_pool.h"
#include "engine/read_ahead.h"
#include "engine/same_bytes.h"
#include "engine/text_digests.h"

namespace dedup::engine {

namespace {

constexpr FailureLines stage2_lines{"[阶段2]"};

/// How many shared-size buckets the fingerprint threads may work ahead of the bucket being placed.
constexpr std::size_t kBucketLookahead = 16;

/// The fingerprint of a bucket's member by its position, or the failure that computing it threw.
using MemberFingerprint = std::function<std::string(std::size_t member)>;

/// Files fingerprinted alike, in order of each fingerprint's first appearance; members in bucket
/// order.
std::vector<std::vector<std::string>> _members_by_fingerprint(
    const std::vector<std::pair<std::string, std::string>>& hashed) {
  std::vector<std::vector<std::string>> members;
  std::unordered_map<std::string, std::size_t> slot_of;
  for (const auto& [hash, path] : hashed) {
    auto [it, fresh] = slot_of.try_emplace(hash, members.size());
    if (fresh) members.emplace_back();
    members[it->second].push_back(path);
  }
  return members;
}

/// The keeper is the member whose lower-cased path sorts first (byte order of UTF-8 is code point
/// order); equal keys keep bucket order.
Group _keeper_first(const std::vector<std::string>& members) {
  std::vector<std::pair<std::string, const std::string*>> keyed;
  keyed.reserve(members.size());
  for (const std::string& m : members) keyed.emplace_back(lower_case(m), &m);
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  Group g;
  g.keepers.push_back(*keyed.front().second);
  for (std::size_t i = 1; i < keyed.size(); ++i) g.duplicates.push_back(*keyed[i].second);
  return g;
}

std::size_t _shared_bucket_count(const SizeIndex& index) {
  return static_cast<std::size_t>(
      std::count_if(index.buckets.begin(), index.buckets.end(),
                    [](const SizeBucket& b) { return b.paths.size() > 1; }));
}

}  // namespace

std::string content_hash(const std::string& path, const Env& env) {
  ExtractedTextDigest text;
  if (text_into(env, path, nullptr, text)) {
    std::string digest = text.finish();
    if (text.has_text()) return digest;
  }
  return md5_file_binary(path, env.fs);
}

SizeIndex index_by_size(RunFiles& files, const RunParams& p, const Env& env,
                        FailedFiles* failed) {
  SizeIndex index;
  if (p.files_list) index.states.reserve(p.files_list->size());  // no growth by doubling
  std::unordered_map<std::uint64_t, std::size_t> slot_of;
  while (const std::string* path = files.next()) {
    if (p.stop_flag.is_set()) {
      p.qlog.put("⚠️ 已停止（阶段1）");
      index.stopped = true;
      return index;
    }
    std::uint64_t size = 0;
    try {
      const FileState state = env.fs.state(*path);
      size = state.size;
      index.states.push_back({*path, state});
    } catch (const std::exception& e) {
      if (failed) failed->add(*path);
      p.qlog.put("[阶段1] 跳过异常文件: " + *path + " (" + e.what() + ")");
      advance(env.progress, 1, 0);
      continue;
    }
    advance(env.progress, 1, size);
    auto [it, fresh] = slot_of.try_emplace(size, index.buckets.size());
    if (fresh) index.buckets.push_back(SizeBucket{size, {}});
    index.buckets[it->second].paths.push_back(path);
    if (++index.indexed % 100 == 0) {
      p.qlog.put("[阶段1] 已索引 " + std::to_string(index.indexed) + " 个文件 ...");
    }
  }
  return index;
}

namespace {

/// group_size_bucket with the fingerprints taken from `fingerprint` (computed here or ahead).
std::optional<std::vector<Group>> _group_bucket(const SizeBucket& bucket, const RunParams& p,
                                                const MemberFingerprint& fingerprint,
                                                FailedFiles* failed) {
  if (bucket.paths.size() == 1) return std::vector<Group>{Group{{*bucket.paths.front()}, {}}};

  std::vector<std::pair<std::string, std::string>> hashed;  // (fingerprint, path)
  hashed.reserve(bucket.paths.size());
  for (std::size_t m = 0; m < bucket.paths.size(); ++m) {
    const std::string& path = *bucket.paths[m];
    if (p.stop_flag.is_set()) {
      p.qlog.put("⚠️ 已停止（阶段2-桶内）");
      return std::nullopt;
    }
    try {
      hashed.emplace_back(fingerprint(m), path);
    } catch (const std::exception& e) {
      if (failed) failed->add(path);
      p.qlog.put("[阶段2] 指纹失败: " + path + " (" + e.what() + ")");
    }
  }

  std::vector<Group> groups;
  for (const auto& members : _members_by_fingerprint(hashed)) {
    groups.push_back(_keeper_first(members));
  }
  return groups;
}

/// How many files of shared-size buckets are read ahead of the bucket being taken: beyond the
/// buckets being fingerprinted, whose threads then seldom wait for a read. Of each file only the
/// first block compared side by side is asked for, which holds most documents whole; files that
/// part early are not read further.
constexpr std::size_t kFingerprintReadAheadFiles = 256;

/// Fingerprints the shared-size buckets on env.threads threads ahead of stage 2, which takes them
/// bucket by bucket in order. Only reading happens ahead: the buckets hold disjoint files, so
/// placing one bucket's files cannot change what a later bucket reads. `hold_bytes`: the buckets
/// are placed, and the short files read whole are held for their copies (next()).
class BucketPrefetch {
 public:
  BucketPrefetch(const SizeIndex& index, const Env& env, bool hold_bytes) {
    std::vector<const std::string*> in_order;
    for (const SizeBucket& b : index.buckets) {
      if (b.paths.size() < 2) continue;
      shared_.push_back(&b);
      first_path_.push_back(in_order.size());
      // A short file costs the fingerprint thread a single read; asking for it ahead too would
      // cost as many calls again.
      const bool short_files = b.size <= kPrefixBytes;
      for (const std::string* path : b.paths) in_order.push_back(short_files ? nullptr : path);
    }
    if (env.io != nullptr) {
      read_ahead_.emplace(env.fs, *env.io, std::move(in_order), kFingerprintReadAheadFiles,
                          kReadAheadBytes, kSameBytesBlock);
    }
    pool_.emplace(
        shared_.size(),
        [this, &env, hold_bytes](std::size_t i) {
          return fingerprint_bucket(*shared_[i], env, hold_bytes);
        },
        env.pool, kBucketLookahead);
  }

  /// The fingerprints of the next shared-size bucket, which must be `bucket`; with `read`, the
  /// members read whole whose bytes were held are moved there.
  MemberFingerprint next(const SizeBucket& bucket, ReadSources* read = nullptr) {
    if (taken_ >= shared_.size() || shared_[taken_] != &bucket) {
      throw std::logic_error("fingerprints taken out of bucket order");
    }
    if (read_ahead_) read_ahead_->reached(first_path_[taken_]);
    BucketFingerprints taken = pool_->take(taken_++);
    if (read != nullptr) *read = std::move(taken.read);
    auto results = std::make_shared<MemberKeys>(std::move(taken.keys));
    return [results](std::size_t m) -> std::string {
      auto& r = (*results)[m];
      if (auto* error = std::get_if<std::exception_ptr>(&r)) std::rethrow_exception(*error);
      return std::get<std::string>(r);
    };
  }

 private:
  std::vector<const SizeBucket*> shared_;
  std::vector<std::size_t> first_path_;  // each bucket's first file in read_ahead_'s list
  std::size_t taken_ = 0;
  std::optional<ReadAhead> read_ahead_;
  std::optional<FingerprintPool<BucketFingerprints>> pool_;  // last: its jobs end first
};

}  // namespace

std::optional<std::vector<Group>> group_size_bucket(const SizeBucket& bucket, const RunParams& p,
                                                    const Env& env, FailedFiles* failed) {
  return _group_bucket(
      bucket, p, [&](std::size_t m) { return content_hash(*bucket.paths[m], env); }, failed);
}

namespace {

/// The content rule's part in a run: it indexes the files by size, then gives each size bucket's
/// groups as one batch, fingerprinting its files (ahead, on several threads, when it may).
class ContentGrouping final : public Grouping {
 public:
  ContentGrouping(const RunParams& p, const Env& env) : p_(p), env_(env) {}

  const RuleWords& words() const override {
    static const RuleWords words{"⚠️ 已停止（阶段2）", false, "🎉 完成"};
    return words;
  }

  std::optional<RunResult> gather(RunRecord& record) override {
    failed_ = &record.failed;
    // The list's length is known ahead, its bytes only once every size is read; a walk knows
    // neither.
    if (env_.progress) {
      env_.progress->begin_stage(
          RunStage::scan, p_.files_list ? std::optional(p_.files_list->size()) : std::nullopt,
          std::nullopt);
    }
    files_ = std::make_unique<RunFiles>(p_, env_);
    index_ = index_by_size(*files_, p_, env_, failed_);
    if (index_.stopped) return RunResult{index_.indexed, 0, ""};
    p_.qlog.put("[阶段2] 需要深度比对的桶数：" + std::to_string(_shared_bucket_count(index_)));
    if (env_.progress) {
      env_.progress->finish_stage();
      env_.progress->begin_stage(RunStage::compare_and_output, index_.indexed,
                                 noted_bytes(index_.states));
    }
    // With the run's pool, fingerprints come from ahead.
    if (env_.pool != nullptr) prefetch_.emplace(index_, env_, true);
    return std::nullopt;
  }

  NotedStates take_states() override { return std::move(index_.states); }

  CopyPlan copy_plan() const override {
    // Any file may be copied, and the buckets are placed in order. A short file that shares its
    // size was read whole for its fingerprint just before its bucket is placed: the system has it.
    CopyPlan plan;
    plan.files.reserve(index_.indexed);
    for (const SizeBucket& bucket : index_.buckets) {
      plan.batch_starts.push_back(plan.files.size());
      const bool read_whole = bucket.paths.size() > 1 && bucket.size <= kPrefixBytes;
      for (const std::string* path : bucket.paths) plan.files.push_back(read_whole ? nullptr : path);
    }
    return plan;
  }

  bool has_next() const override { return next_ < index_.buckets.size(); }

  Batch next_batch(Outcomes&) override {
    SizeBucket& bucket = index_.buckets[next_++];
    ReadSources read;
    auto groups = (prefetch_ && bucket.paths.size() > 1)
                      ? _group_bucket(bucket, p_, prefetch_->next(bucket, &read), failed_)
                      : group_size_bucket(bucket, p_, env_, failed_);
    // The groups hold their own paths: the bucket's list goes, so that the last buckets of a run
    // do not hold what the first ones needed.
    std::vector<const std::string*>().swap(bucket.paths);
    if (!groups) return Batch{{}, true, {}};
    return Batch{std::move(*groups), false, std::move(read)};
  }

  const FailureLines& lines_of(const Group&) const override { return stage2_lines; }
  std::size_t processed(const Outcomes& out) const override { return out.kept; }

 private:
  const RunParams& p_;
  const Env& env_;
  FailedFiles* failed_ = nullptr;
  std::unique_ptr<RunFiles> files_;  // the paths index_ refers to
  SizeIndex index_;
  std::size_t next_ = 0;  // the next bucket
  std::optional<BucketPrefetch> prefetch_;  // last: its jobs end first
};

}  // namespace

std::unique_ptr<Grouping> content_grouping(const RunParams& p, const Env& env) {
  return std::make_unique<ContentGrouping>(p, env);
}

RunResult dedupe_process(const RunParams& p, const Env& env) {
  return run_rule(Rule::content, p, env);
}

}  // namespace dedup::engine
