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
#include <array>
#include <exception>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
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
#include "engine/fingerprint_pool.h"
#include "engine/read_ahead.h"
#include "engine/same_bytes.h"
#include "engine/side_by_side.h"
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

/// Each member's fingerprint, or what computing it threw.
using MemberKeys = std::vector<std::variant<std::string, std::exception_ptr>>;

/// What fingerprinting a bucket gives: its members' keys, and the members read whole whose bytes
/// are held for placing them.
struct BucketFingerprints {
  MemberKeys keys;
  ReadSources read;
};

/// Bytes read from the start of a file to tell same-size files apart.
constexpr std::size_t kPrefixBytes = 16384;

/// Classes of one bucket whose texts are extracted on several threads: a bucket of hundreds of
/// same-size PDFs would otherwise keep one thread extracting while the others wait for it.
constexpr std::size_t kExtractSideBySide = 16;

/// Most files of one start compared side by side; more are told apart by digests.
constexpr std::size_t kMaxSideBySide = 16;

/// The key of a file's start (or of a whole short file). It only sorts members into candidates that
/// are then compared byte for byte or digested in full, so a 64-bit hash, a fraction of a digest's
/// cost, serves; its tag keeps it apart from digests.
std::string _start_key(std::string_view bytes) {
  return "start " + std::to_string(std::hash<std::string_view>{}(bytes));
}

/// The start key of the first `limit` (at most kPrefixBytes + 1) bytes of the file `in` (fewer
/// when it is shorter), and how many were read; with `keep`, the bytes read are kept there. With
/// `writers_out`, other programs are also kept from writing to the file while it is read, and it
/// is set to whether they were (false: a writer had it open).
/// Throws: FileError as reading does.
std::pair<std::string, std::size_t> _prefix_key(InputFile& in, std::size_t limit,
                                                std::string* keep = nullptr,
                                                bool* writers_out = nullptr) {
  std::array<char, kPrefixBytes + 1> bytes;  // not zero-filled: only what was read is used
  limit = std::min(limit, bytes.size());
  std::size_t got = 0;
  if (writers_out != nullptr) {
    try {
      in.keep_writers_out();
      *writers_out = true;
    } catch (const FileError&) {
      *writers_out = false;  // being written: its copy reads it again, as any other
    }
  }
  while (got < limit) {
    const std::size_t n = in.read(bytes.data() + got, limit - got);
    if (n == 0) break;
    got += n;
  }
  const std::string_view read(bytes.data(), got);
  if (keep != nullptr) keep->assign(read);
  return {_start_key(read), got};
}

/// Opens the files of a bucket a few ahead of the one being read, and asks the system for each
/// one's first bytes as it opens it: the disk then serves several short files at once, where
/// reading each in turn waits for each, and no file is opened more than once. Where the system
/// takes no such hint, only the moment each file is opened changes.
class OpenedAhead {
 public:
  using Open = std::function<std::unique_ptr<InputFile>(std::size_t)>;
  OpenedAhead(std::size_t count, std::size_t ahead, Open open)
      : ring_(std::max<std::size_t>(std::min(count, ahead), 1)), count_(count),
        open_(std::move(open)) {}

  /// File m, opened; each is taken once, in order. Throws: what opening it threw.
  std::unique_ptr<InputFile> take(std::size_t m) {
    for (; opened_ < count_ && opened_ < m + ring_.size(); ++opened_) {
      Slot& slot = ring_[opened_ % ring_.size()];
      try {
        slot = open_(opened_);
      } catch (...) {
        slot = std::current_exception();
      }
    }
    Slot slot = std::move(ring_[m % ring_.size()]);
    if (auto* error = std::get_if<std::exception_ptr>(&slot)) std::rethrow_exception(*error);
    return std::move(std::get<std::unique_ptr<InputFile>>(slot));
  }

 private:
  using Slot = std::variant<std::unique_ptr<InputFile>, std::exception_ptr>;
  std::vector<Slot> ring_;
  std::size_t count_;
  Open open_;
  std::size_t opened_ = 0;  // files opened so far
};

/// How many short files of a bucket are open, their reads asked for, ahead of the one being read.
constexpr std::size_t kOpenAheadFiles = 32;

/// How many bytes of a bucket of short files (read whole for their starts) are kept to compare,
/// digest and extract them from, instead of opening each again; a larger bucket reads them again.
constexpr std::size_t kKeptBucketBytes = std::size_t{8} << 20;

/// How many bytes of a bucket of short files are held from fingerprinting it until it is placed, so
/// that its copies need not read the files again. The buckets fingerprinted ahead hold theirs too,
/// so this times kBucketLookahead is what they may hold together.
constexpr std::size_t kHeldBucketBytes = std::size_t{1} << 20;

/// Each member's key for grouping: two keys are equal exactly when the two fingerprints of
/// content_hash would be, and a member whose fingerprint would fail gets that failure. Only which
/// files group together is ever visible (the report digests the kept file's bytes), so the keys
/// skip work that cannot change a group. This relies on `extract` answering alike for files of one
/// lower-cased extension and the same bytes, and none for other than .txt, .docx and .pdf files,
/// as doctext::extract_text does:
/// - documents of one extension and the same bytes share their text: it is extracted once per
///   such class, and not at all when the whole bucket is one class;
/// - a key that is a byte digest (a file of another extension, or a document without text) needs
///   no digest when the file's first bytes are shared neither with another member nor with the
///   start of a document text as long as the file;
/// - files that share their start are split into classes of the same bytes by reading them side by
///   side (same_bytes_classes), which gives the classes that equal digests would, without
///   digesting; only where a text as long as the files starts alike are full digests taken.
/// Short files are read whole for their start, and treated as longer ones are. With `hold_bytes`,
/// the bytes of a bucket of few enough of them are held for its copies.
BucketFingerprints _fingerprint_bucket(const SizeBucket& bucket, const Env& env, bool hold_bytes) {
  const std::size_t n = bucket.paths.size();
  auto path = [&](std::size_t m) -> const std::string& { return *bucket.paths[m]; };
  MemberKeys out(n);
  const bool whole = bucket.size <= kPrefixBytes;

  // The first bytes of every member; when any cannot be read as expected (a failing or changing
  // file), every member is fingerprinted on its own, exactly as without threads.
  std::vector<std::string> prefix(n);
  // Short files read whole: their bytes, kept when the bucket's are few enough. One reading of
  // each file then serves its start, its comparison, its digest and its text.
  const bool kept = whole && bucket.size * n <= kKeptBucketBytes;
  std::vector<std::string> bytes(kept ? n : 0);
  // A smaller bucket's bytes are held for its copies: those of each file read with writers out.
  const bool hold = hold_bytes && kept && bucket.size * n <= kHeldBucketBytes;
  std::unique_ptr<bool[]> read_clean = hold ? std::make_unique<bool[]>(n) : nullptr;
  bool prefixes_ok = true;
  const std::size_t limit = whole ? kPrefixBytes + 1 : kPrefixBytes;
  // Not looked at on opening: a file is acted on only while it is in the state noted when it was
  // indexed, so bytes read from anything put in its place meanwhile never decide what is done.
  // Whatever stands there, no more than `limit` bytes are read. Longer files are read ahead by
  // the run's read-ahead, which asks for more of each than its start.
  OpenedAhead opened(n, whole ? kOpenAheadFiles : 1, [&](std::size_t m) {
    auto in = env.fs.open_read_noted(path(m), limit);
    if (whole) in->will_read(limit);
    return in;
  });
  for (std::size_t m = 0; m < n && prefixes_ok; ++m) {
    try {
      auto [key, got] = _prefix_key(*opened.take(m), limit, kept ? &bytes[m] : nullptr,
                                    hold ? &read_clean[m] : nullptr);
      prefixes_ok = got == (whole ? bucket.size : kPrefixBytes);
      prefix[m] = std::move(key);
    } catch (const std::exception&) {
      prefixes_ok = false;
    }
  }
  if (!prefixes_ok) {
    for (std::size_t m = 0; m < n; ++m) {
      try {
        out[m] = content_hash(path(m), env);
      } catch (...) {
        out[m] = std::current_exception();
      }
    }
    return {std::move(out), {}};
  }

  std::vector<std::string> kind(n);
  for (std::size_t m = 0; m < n; ++m) {
    if (doctext::has_text_extension(path(m))) kind[m] = lower_ext(path(m));
  }
  // The byte digest of a member, read in full (once).
  std::vector<std::optional<std::string>> full(n);
  auto byte_digest = [&](std::size_t m) -> const std::string& {
    if (!full[m]) full[m] = kept ? md5_bytes(bytes[m]) : md5_file_binary(path(m), env.fs);
    return *full[m];
  };
  // Classes of the same bytes among `members` (positions in bucket order): each member's first
  // alike member, or n once its failure is recorded. Compared side by side; a larger set is told
  // apart by digests, to keep few files open at once.
  auto byte_classes = [&](const std::vector<std::size_t>& members) {
    std::vector<std::size_t> first(members.size(), n);
    if (kept) {
      std::unordered_map<std::string_view, std::size_t> first_of;
      for (std::size_t k = 0; k < members.size(); ++k) {
        first[k] = first_of.try_emplace(bytes[members[k]], members[k]).first->second;
      }
      return first;
    }
    if (members.size() > kMaxSideBySide) {
      std::unordered_map<std::string, std::size_t> first_of;
      for (std::size_t k = 0; k < members.size(); ++k) {
        try {
          first[k] = first_of.try_emplace(byte_digest(members[k]), members[k]).first->second;
        } catch (...) {
          out[members[k]] = std::current_exception();
        }
      }
      return first;
    }
    std::vector<std::string> member_paths;
    for (std::size_t m : members) member_paths.push_back(path(m));
    const auto classes = same_bytes_classes(member_paths, env.fs);
    for (std::size_t k = 0; k < members.size(); ++k) {
      if (const auto* alike = std::get_if<std::size_t>(&classes[k])) {
        first[k] = members[*alike];
      } else {
        out[members[k]] = std::get<std::exception_ptr>(classes[k]);
      }
    }
    return first;
  };

  // Documents in classes of one extension and the same bytes, each class with its first member.
  std::vector<std::size_t> class_of(n, n);
  {
    std::map<std::pair<std::string, std::string>, std::vector<std::size_t>> by_start;
    for (std::size_t m = 0; m < n; ++m) {
      if (!kind[m].empty()) by_start[{kind[m], prefix[m]}].push_back(m);
    }
    for (const auto& [start, members] : by_start) {
      if (members.size() == 1) {
        for (std::size_t m : members) class_of[m] = members.front();
        continue;
      }
      const std::vector<std::size_t> first = byte_classes(members);
      for (std::size_t k = 0; k < members.size(); ++k) class_of[members[k]] = first[k];
    }
  }
  std::size_t classes = 0;
  bool only_documents = true;
  for (std::size_t m = 0; m < n; ++m) {
    if (class_of[m] == m) ++classes;
    if (kind[m].empty()) only_documents = false;
  }

  // Keys of the document classes: one text each, none needed for a bucket of one class.
  std::unordered_map<std::size_t, std::variant<std::string, std::exception_ptr>> class_key;
  std::vector<bool> byte_keyed(n, false);
  std::unordered_map<std::string, std::size_t> starts;  // byte prefixes and long-enough text starts
  std::unordered_set<std::string> text_starts;         // the starts of texts as long as a member
  for (std::size_t m = 0; m < n; ++m) ++starts[prefix[m]];
  std::vector<std::size_t> to_extract;  // the first member of each class that needs its text
  for (std::size_t m = 0; m < n; ++m) {
    if (class_of[m] != m) continue;
    if (only_documents && classes == 1) {
      class_key[m] = prefix[m];  // all alike, whatever their text
    } else {
      to_extract.push_back(m);
    }
  }
  // What a class's text gives: its key (none when blank) and, for a text as long as the files,
  // its start key. Only these are kept, never the texts themselves.
  struct ClassText {
    std::optional<std::variant<std::string, std::exception_ptr>> key;
    std::optional<std::string> start;
  };
  std::vector<ClassText> found(to_extract.size());
  const std::size_t helpers =
      to_extract.size() >= kExtractSideBySide && env.pool != nullptr ? env.pool->size() : 0;
  run_side_by_side(to_extract.size(), env.pool, helpers, [&](std::size_t k) {
    ClassText& c = found[k];
    try {
      ExtractedTextDigest text(kPrefixBytes);
      const std::size_t m = to_extract[k];
      if (text_into(env, path(m), kept ? &bytes[m] : nullptr, text)) {
        std::string digest = text.finish();
        if (text.has_text()) {
          c.key = std::move(digest);
          if (text.size() == bucket.size) c.start = _start_key(text.start());
        }
      }
    } catch (...) {
      c.key = std::current_exception();
    }
  });
  for (std::size_t k = 0; k < to_extract.size(); ++k) {
    const std::size_t m = to_extract[k];
    if (!found[k].key) {
      byte_keyed[m] = true;
      continue;
    }
    class_key[m] = std::move(*found[k].key);
    if (found[k].start) {
      ++starts[*found[k].start];
      text_starts.insert(std::move(*found[k].start));
    }
  }
  for (std::size_t m = 0; m < n; ++m) {
    if (kind[m].empty()) byte_keyed[m] = true;
    if (!kind[m].empty() && class_of[m] < n && byte_keyed[class_of[m]]) byte_keyed[m] = true;
  }

  // Byte-keyed members whose start others share are told apart by comparing their bytes, unless
  // a text as long as they are starts alike: their keys must then be digests, to meet the text's.
  std::vector<bool> settled(n, false);  // a key or a failure is recorded
  {
    std::map<std::string, std::vector<std::size_t>> by_start;
    for (std::size_t m = 0; m < n; ++m) {
      if (!kind[m].empty() && class_of[m] == n) continue;
      if (byte_keyed[m] && starts[prefix[m]] > 1 && !text_starts.contains(prefix[m])) {
        by_start[prefix[m]].push_back(m);
      }
    }
    for (const auto& [start, members] : by_start) {
      const std::vector<std::size_t> first = byte_classes(members);
      for (std::size_t k = 0; k < members.size(); ++k) {
        settled[members[k]] = true;
        // Never a digest, and one key per content.
        if (first[k] < n) out[members[k]] = "same bytes as " + std::to_string(first[k]);
      }
    }
  }

  for (std::size_t m = 0; m < n; ++m) {
    if (settled[m]) continue;
    if (!kind[m].empty() && class_of[m] == n) continue;  // its digest failed: already recorded
    if (!byte_keyed[m]) {
      out[m] = class_key[class_of[m]];
      continue;
    }
    try {
      if (starts[prefix[m]] == 1) {
        out[m] = "unique:" + std::to_string(m);  // never a digest, never another member's key
      } else {
        out[m] = byte_digest(m);
      }
    } catch (...) {
      out[m] = std::current_exception();
    }
  }
  ReadSources held;
  for (std::size_t m = 0; hold && m < n; ++m) {
    if (read_clean[m] && !std::holds_alternative<std::exception_ptr>(out[m])) {
      held.emplace(path(m), ReadContent{std::move(bytes[m])});
    }
  }
  return {std::move(out), std::move(held)};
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
          return _fingerprint_bucket(*shared_[i], env, hold_bytes);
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

std::optional<std::vector<Group>> group_by_content(const RunParams& p, const Env& given) {
  const PoolUse pool(given.pool, computing_threads(given.threads));
  const PoolUse io(given.io, io_threads(given.threads));
  Env env = given;
  env.pool = pool.get();
  env.io = io.get();
  RunFiles files(p, env);
  const SizeIndex index = index_by_size(files, p, env);
  if (index.stopped) return std::nullopt;
  std::optional<BucketPrefetch> prefetch;
  if (env.pool != nullptr) prefetch.emplace(index, env, false);  // nothing is copied
  std::vector<Group> all;
  for (const SizeBucket& bucket : index.buckets) {
    auto groups = (prefetch && bucket.paths.size() > 1)
                      ? _group_bucket(bucket, p, prefetch->next(bucket), nullptr)
                      : group_size_bucket(bucket, p, env);
    if (!groups) return std::nullopt;
    std::move(groups->begin(), groups->end(), std::back_inserter(all));
  }
  return all;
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

  std::vector<const std::string*> copy_order() const override {
    // Any file may be copied, and the buckets are placed in order. A short file that shares its
    // size was read whole for its fingerprint just before its bucket is placed: the system has it.
    std::vector<const std::string*> in_order;
    for (const SizeBucket& bucket : index_.buckets) {
      const bool read_whole = bucket.paths.size() > 1 && bucket.size <= kPrefixBytes;
      for (const std::string* path : bucket.paths) in_order.push_back(read_whole ? nullptr : path);
    }
    return in_order;
  }

  std::optional<std::size_t> next_position() const override {
    if (next_ >= index_.buckets.size()) return std::nullopt;
    return position_;
  }

  Batch next_batch(Outcomes&) override {
    SizeBucket& bucket = index_.buckets[next_++];
    position_ += bucket.paths.size();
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
  std::size_t next_ = 0;      // the next bucket
  std::size_t position_ = 0;  // its first file in copy_order()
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
