// Text-only rule: same normalised document text, whatever the format or size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/index_iterator.h"
#include "engine/run_files.h"
#include "engine/run_frame.h"

namespace dedup::engine {

/// MD5 of the normalised text (line ends unified, trailing blanks of lines and blank lines at both
/// ends removed, the whole stripped); none when the file has no usable text.
std::optional<std::string> normalized_text_hash(const std::string& path, const Env& env);
inline std::optional<std::string> normalized_text_hash(const std::string& path) {
  return normalized_text_hash(path, real_env());
}

/// Files of one normalised text, in list order, or one file without usable text (a bucket of its
/// own); the paths are those of the list scanned.
struct TextBucket {
  std::span<const std::string* const> paths;
};

/// The buckets of a scan in the order of their first file, their members end to end: a scan of a
/// million files makes about as many buckets, most of them of one file.
class TextBuckets {
 public:
  TextBuckets() = default;
  /// `files[i]` in bucket `bucket_of[i]`, for each i; buckets numbered from 0 in order of their
  /// first file.
  TextBuckets(std::span<const std::string* const> files, const std::vector<std::uint32_t>& bucket_of,
              std::size_t bucket_count);

  std::size_t size() const { return starts_.empty() ? 0 : starts_.size() - 1; }
  TextBucket operator[](std::size_t i) const {
    return {std::span(members_).subspan(starts_[i], starts_[i + 1] - starts_[i])};
  }
  /// Every member, bucket after bucket.
  const std::vector<const std::string*>& members() const { return members_; }

  using const_iterator = IndexIterator<TextBuckets, TextBucket>;
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

 private:
  std::vector<const std::string*> members_;
  std::vector<std::size_t> starts_;  // of each bucket in members_, and the end of the last
};

/// The outcome of scanning: buckets in the order of their first file, and the files scanned.
struct TextScan {
  TextBuckets buckets;
  std::size_t scanned = 0;
  NotedStates states;  ///< each scanned file's state just before its text was read (paths as above)
};

/// Scanning: fingerprints each file in order, polling the stop flag before each (logging the stop
/// line and leaving the loop), logging failed fingerprints (the file then counts as without text,
/// and in `failed`, when given) and a progress line at every 20th file and at the total.
/// The scan refers to the paths of `files`, which must outlive it.
TextScan scan_text_buckets(const std::vector<const std::string*>& files, const RunParams& p,
                           const Env& env, FailedFiles* failed = nullptr);
TextScan scan_text_buckets(const std::vector<std::string>& files, const RunParams& p,
                           const Env& env, FailedFiles* failed = nullptr);

/// The group of a bucket as it stands now: the members that still exist, ordered by size (0 for a
/// file that vanishes meanwhile) and then by case-sensitive path; the first is the keeper. None
/// when no member exists any more. Throws: FileError when a size cannot be read.
std::optional<Group> group_text_bucket(const TextBucket& bucket, const Env& env);

/// The text-only run. Processed count: files scanned. Throws: FileError or PathError when the
/// run's folders, a kept destination or its folder, a size that orders a bucket, or the report
/// folder fail; the run then ends without a report. Thread: the worker's; the stop flag may be set
/// from any thread.
RunResult dedupe_process_text_only(const RunParams& p, const Env& env);
inline RunResult dedupe_process_text_only(const RunParams& p) {
  return dedupe_process_text_only(p, real_env());
}

}  // namespace dedup::engine
