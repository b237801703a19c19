// Content rule: same size and same content fingerprint.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/run_files.h"
#include "engine/run_frame.h"

namespace dedup::engine {

/// The fingerprint of a file: MD5 of its document text when it has non-blank text, else of its
/// bytes. Throws: FileError only when the bytes cannot be read.
std::string content_hash(const std::string& path, const Env& env);
inline std::string content_hash(const std::string& path) { return content_hash(path, real_env()); }

/// The files of one size, in list order; the paths are the RunFiles' the index was made from.
struct SizeBucket {
  std::uint64_t size = 0;
  std::vector<const std::string*> paths;
};

/// The outcome of indexing: buckets in the order of their first file, and how many files were
/// indexed (files whose size could not be read are not counted).
struct SizeIndex {
  std::vector<SizeBucket> buckets;
  std::size_t indexed = 0;
  NotedStates states;  ///< each indexed file's state when its size was read (paths as in buckets)
  bool stopped = false;  ///< the stop flag was seen before a file; the run ends without a report
};

/// Indexing by size. Polls the stop flag before each file (logging the stop line and returning
/// with `stopped` set); logs a progress line after every 100th indexed file and one line per file
/// whose size cannot be read, or that is no regular file, which then takes no further part (and
/// is counted in `failed`, when given).
/// The index refers to the paths of `files`, which must outlive it.
SizeIndex index_by_size(RunFiles& files, const RunParams& p, const Env& env,
                        FailedFiles* failed = nullptr);

/// The groups of one size bucket: a lone file is its own keeper and is never fingerprinted;
/// otherwise every file is fingerprinted in bucket order (the stop flag polled before each), files
/// whose fingerprint fails are logged and left out, and each fingerprint gives one group in order
/// of first appearance, its members ordered by lower-cased path (stable): the first is the keeper,
/// the rest its duplicates. None when a stop was seen (its line already logged).
std::optional<std::vector<Group>> group_size_bucket(const SizeBucket& bucket, const RunParams& p,
                                                    const Env& env,
                                                    FailedFiles* failed = nullptr);

/// The content run. Processed count: keepers placed successfully (files indexed, after a stop
/// while indexing). Throws: FileError or PathError when the run's folders, a kept destination or
/// its folder, or the report folder cannot be made; the run then ends without a report.
/// Thread: the worker's; the stop flag may be set from any thread.
RunResult dedupe_process(const RunParams& p, const Env& env);
inline RunResult dedupe_process(const RunParams& p) { return dedupe_process(p, real_env()); }

}  // namespace dedup::engine
