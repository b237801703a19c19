// Content rule: size buckets, content fingerprints, dedupe_process.
//
// Stages: set-up (output folders) -> 1 gather the files (list or lazy walk) -> index them by size
// -> per size bucket: 2 group (a lone file is kept unfingerprinted; otherwise fingerprint each file
// and group by fingerprint, keeper first by lower-cased path) -> 3 plan and 4 act on each group ->
// 5 report and the completion line.
// Stop points: before each indexed file ("⚠️ 已停止（阶段1）"), before each bucket
// ("⚠️ 已停止（阶段2）") and before each fingerprint ("⚠️ 已停止（阶段2-桶内）"); each returns
// without a report. The flag is not polled while one bucket's groups are placed.
#include "engine/group_by_content.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <memory>
#include <unordered_map>
#include <utility>

#include "common/md5.h"
#include "common/text_forms.h"

namespace dedup::engine {

namespace {

constexpr FailureLines stage2_lines{"[阶段2]"};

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
  const std::optional<std::string> text = env.extract(path);
  if (text && has_non_white_space(*text)) return md5_bytes(*text);
  return md5_file_binary(path, env.fs);
}

NextFile files_of_run(const RunParams& p, const Env& env) {
  if (p.files_list) {
    auto next = std::make_shared<std::size_t>(0);
    const std::vector<std::string>* files = &*p.files_list;
    return [files, next]() -> std::optional<std::string> {
      if (*next >= files->size()) return std::nullopt;
      return (*files)[(*next)++];
    };
  }
  auto walk = std::make_shared<FileWalk>(walk_files(p.src_dir, p.allowed_exts, env.fs));
  return [walk]() { return walk->next(); };
}

SizeIndex index_by_size(const NextFile& next_file, const RunParams& p, const Env& env) {
  SizeIndex index;
  std::unordered_map<std::uint64_t, std::size_t> slot_of;
  while (std::optional<std::string> path = next_file()) {
    if (p.stop_flag.is_set()) {
      p.qlog.put("⚠️ 已停止（阶段1）");
      index.stopped = true;
      return index;
    }
    std::uint64_t size = 0;
    try {
      size = env.fs.file_size(*path);
    } catch (const std::exception& e) {
      p.qlog.put("[阶段1] 跳过异常文件: " + *path + " (" + e.what() + ")");
      continue;
    }
    auto [it, fresh] = slot_of.try_emplace(size, index.buckets.size());
    if (fresh) index.buckets.push_back(SizeBucket{size, {}});
    index.buckets[it->second].paths.push_back(std::move(*path));
    if (++index.indexed % 100 == 0) {
      p.qlog.put("[阶段1] 已索引 " + std::to_string(index.indexed) + " 个文件 ...");
    }
  }
  return index;
}

std::optional<std::vector<Group>> group_size_bucket(const SizeBucket& bucket, const RunParams& p,
                                                    const Env& env) {
  if (bucket.paths.size() == 1) return std::vector<Group>{Group{{bucket.paths.front()}, {}}};

  std::vector<std::pair<std::string, std::string>> hashed;  // (fingerprint, path)
  hashed.reserve(bucket.paths.size());
  for (const std::string& path : bucket.paths) {
    if (p.stop_flag.is_set()) {
      p.qlog.put("⚠️ 已停止（阶段2-桶内）");
      return std::nullopt;
    }
    try {
      hashed.emplace_back(content_hash(path, env), path);
    } catch (const std::exception& e) {
      p.qlog.put("[阶段2] 指纹失败: " + path + " (" + e.what() + ")");
    }
  }

  std::vector<Group> groups;
  for (const auto& members : _members_by_fingerprint(hashed)) {
    groups.push_back(_keeper_first(members));
  }
  return groups;
}

std::optional<std::vector<Group>> group_by_content(const NextFile& next_file, const RunParams& p,
                                                   const Env& env) {
  const SizeIndex index = index_by_size(next_file, p, env);
  if (index.stopped) return std::nullopt;
  std::vector<Group> all;
  for (const SizeBucket& bucket : index.buckets) {
    auto groups = group_size_bucket(bucket, p, env);
    if (!groups) return std::nullopt;
    std::move(groups->begin(), groups->end(), std::back_inserter(all));
  }
  return all;
}

RunResult dedupe_process(const RunParams& p, const Env& env) {
  const RunClock clock = set_up_run(p, env);
  const SizeIndex index = index_by_size(files_of_run(p, env), p, env);  // 1 gather, index
  if (index.stopped) return {index.indexed, 0, ""};
  p.qlog.put("[阶段2] 需要深度比对的桶数：" + std::to_string(_shared_bucket_count(index)));

  DupGroups dup_groups;
  std::size_t processed = 0;
  for (const SizeBucket& bucket : index.buckets) {
    if (p.stop_flag.is_set()) {
      p.qlog.put("⚠️ 已停止（阶段2）");
      return {processed, dup_groups.size(), ""};
    }
    const auto groups = group_size_bucket(bucket, p, env);  // 2 group
    if (!groups) return {processed, dup_groups.size(), ""};
    for (const Group& g : *groups) {
      processed += act_on_group(g, p, env, dup_groups, stage2_lines);  // 3 plan, 4 act
    }
  }
  return finish_run(dup_groups, processed, "🎉 完成", clock, p, env);  // 5 report
}

}  // namespace dedup::engine
