// Fingerprinting one size bucket, stage by stage: starts, document classes, their texts, members
// told apart by their bytes, and the rest.
#include "engine/fingerprint_bucket.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "common/errors.h"
#include "common/md5.h"
#include "common/path_forms.h"
#include "doctext/extract.h"
#include "engine/same_bytes.h"
#include "engine/side_by_side.h"
#include "engine/text_digests.h"

namespace dedup::engine {

namespace {

/// Classes of one bucket whose texts are extracted on several threads: a bucket of hundreds of
/// same-size PDFs would otherwise keep one thread extracting while the others wait for it.
constexpr std::size_t kExtractSideBySide = 16;

/// Most files of one start compared side by side; more are told apart by digests.
constexpr std::size_t kMaxSideBySide = 16;

/// How many short files of a bucket are open, their reads asked for, ahead of the one being read.
constexpr std::size_t kOpenAheadFiles = 32;

/// How many bytes of a bucket of short files (read whole for their starts) are kept to compare,
/// digest and extract them from, instead of opening each again; a larger bucket reads them again.
constexpr std::size_t kKeptBucketBytes = std::size_t{8} << 20;

/// How many bytes of a bucket of short files are held from fingerprinting it until it is placed, so
/// that its copies need not read the files again. The buckets fingerprinted ahead hold theirs too,
/// so this times their lookahead is what they may hold together.
constexpr std::size_t kHeldBucketBytes = std::size_t{1} << 20;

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

/// A bucket as its stages see it: what was read of each member, and the key (or failure) each
/// member has been settled with so far. Members are numbered by their place in the bucket.
struct BucketScan {
  BucketScan(const SizeBucket& b, const Env& e, bool hold_bytes)
      : bucket(b), env(e), n(b.paths.size()), whole(b.size <= kPrefixBytes),
        kept(whole && b.size * n <= kKeptBucketBytes),
        hold(hold_bytes && kept && b.size * n <= kHeldBucketBytes), prefix(n),
        bytes(kept ? n : 0), read_clean(hold ? std::make_unique<bool[]>(n) : nullptr), kind(n),
        full(n), out(n) {}

  const std::string& path(std::size_t m) const { return *bucket.paths[m]; }

  const SizeBucket& bucket;
  const Env& env;
  const std::size_t n;
  /// Short files, read whole for their start: one reading of each then serves its start, its
  /// comparison, its digest and its text.
  const bool whole;
  /// Their bytes are kept, the bucket's being few enough.
  const bool kept;
  /// A smaller bucket's bytes are held for its copies: those of each file read with writers out.
  const bool hold;
  std::vector<std::string> prefix;      ///< each member's start key
  std::vector<std::string> bytes;       ///< each member's bytes, when kept
  std::unique_ptr<bool[]> read_clean;   ///< read while no other program could write it (hold)
  std::vector<std::string> kind;        ///< a document's lower-cased extension; "" for others
  std::vector<std::optional<std::string>> full;  ///< byte digests read so far
  MemberKeys out;
};

/// Stage 1: every member's start key. False when any cannot be read as expected (a failing or
/// changing file). Not looked at on opening: a file is acted on only while it is in the state
/// noted when it was indexed, so bytes read from anything put in its place meanwhile never decide
/// what is done. Whatever stands there, no more than the start is read. Longer files are read
/// ahead by the run's read-ahead, which asks for more of each than its start.
bool _read_starts(BucketScan& scan) {
  const std::size_t limit = scan.whole ? kPrefixBytes + 1 : kPrefixBytes;
  OpenedAhead opened(scan.n, scan.whole ? kOpenAheadFiles : 1, [&](std::size_t m) {
    auto in = scan.env.fs.open_read_noted(scan.path(m), limit);
    if (scan.whole) in->will_read(limit);
    return in;
  });
  for (std::size_t m = 0; m < scan.n; ++m) {
    try {
      auto [key, got] =
          _prefix_key(*opened.take(m), limit, scan.kept ? &scan.bytes[m] : nullptr,
                      scan.hold ? &scan.read_clean[m] : nullptr);
      if (got != (scan.whole ? scan.bucket.size : kPrefixBytes)) return false;
      scan.prefix[m] = std::move(key);
    } catch (const std::exception&) {
      return false;
    }
  }
  return true;
}

/// Every member fingerprinted on its own, exactly as without threads.
MemberKeys _fingerprint_each_alone(const BucketScan& scan) {
  MemberKeys out(scan.n);
  for (std::size_t m = 0; m < scan.n; ++m) {
    try {
      out[m] = content_hash(scan.path(m), scan.env);
    } catch (...) {
      out[m] = std::current_exception();
    }
  }
  return out;
}

/// The byte digest of a member, read in full (once).
const std::string& _byte_digest(BucketScan& scan, std::size_t m) {
  if (!scan.full[m]) {
    scan.full[m] =
        scan.kept ? md5_bytes(scan.bytes[m]) : md5_file_binary(scan.path(m), scan.env.fs);
  }
  return *scan.full[m];
}

/// Classes of the same bytes among `members` (places in the bucket): each member's first alike
/// member, or n once its failure is recorded. Compared side by side; a larger set is told apart by
/// digests, to keep few files open at once.
std::vector<std::size_t> _byte_classes(BucketScan& scan, const std::vector<std::size_t>& members) {
  std::vector<std::size_t> first(members.size(), scan.n);
  if (scan.kept) {
    std::unordered_map<std::string_view, std::size_t> first_of;
    for (std::size_t k = 0; k < members.size(); ++k) {
      first[k] = first_of.try_emplace(scan.bytes[members[k]], members[k]).first->second;
    }
    return first;
  }
  if (members.size() > kMaxSideBySide) {
    std::unordered_map<std::string, std::size_t> first_of;
    for (std::size_t k = 0; k < members.size(); ++k) {
      try {
        first[k] = first_of.try_emplace(_byte_digest(scan, members[k]), members[k]).first->second;
      } catch (...) {
        scan.out[members[k]] = std::current_exception();
      }
    }
    return first;
  }
  std::vector<std::string> member_paths;
  for (std::size_t m : members) member_paths.push_back(scan.path(m));
  const auto classes = same_bytes_classes(member_paths, scan.env.fs);
  for (std::size_t k = 0; k < members.size(); ++k) {
    if (const auto* alike = std::get_if<std::size_t>(&classes[k])) {
      first[k] = members[*alike];
    } else {
      scan.out[members[k]] = std::get<std::exception_ptr>(classes[k]);
    }
  }
  return first;
}

/// Stage 2: documents in classes of one extension and the same bytes: each document's class, named
/// by its first member; n for other files and for a document whose comparison failed (its failure
/// recorded).
std::vector<std::size_t> _document_classes(BucketScan& scan) {
  const std::size_t n = scan.n;
  for (std::size_t m = 0; m < n; ++m) {
    if (doctext::has_text_extension(scan.path(m))) scan.kind[m] = lower_ext(scan.path(m));
  }
  std::vector<std::size_t> class_of(n, n);
  std::map<std::pair<std::string, std::string>, std::vector<std::size_t>> by_start;
  for (std::size_t m = 0; m < n; ++m) {
    if (!scan.kind[m].empty()) by_start[{scan.kind[m], scan.prefix[m]}].push_back(m);
  }
  for (const auto& [start, members] : by_start) {
    if (members.size() == 1) {
      class_of[members.front()] = members.front();
      continue;
    }
    const std::vector<std::size_t> first = _byte_classes(scan, members);
    for (std::size_t k = 0; k < members.size(); ++k) class_of[members[k]] = first[k];
  }
  return class_of;
}

/// What the classes' texts settled: each class's key, which members are keyed by their bytes
/// instead (no text, or no document), and the starts that keys by bytes must be told apart from.
struct ClassTexts {
  std::unordered_map<std::size_t, std::variant<std::string, std::exception_ptr>> key;
  std::vector<bool> byte_keyed;
  /// Members' start keys and the start keys of texts as long as a member, each with its count.
  std::unordered_map<std::string, std::size_t> starts;
  /// The start keys of texts as long as a member.
  std::unordered_set<std::string> text_starts;
};

/// Stage 3: one text per class of documents, extracted side by side when there are many; none
/// when the bucket is one class of documents, which are then alike whatever their text. Only the
/// text's key and, for a text as long as the files, its start key are kept, never the texts.
ClassTexts _key_classes_by_text(const BucketScan& scan, const std::vector<std::size_t>& class_of) {
  const std::size_t n = scan.n;
  std::size_t classes = 0;
  bool only_documents = true;
  for (std::size_t m = 0; m < n; ++m) {
    if (class_of[m] == m) ++classes;
    if (scan.kind[m].empty()) only_documents = false;
  }
  ClassTexts texts;
  texts.byte_keyed.assign(n, false);
  for (std::size_t m = 0; m < n; ++m) ++texts.starts[scan.prefix[m]];
  std::vector<std::size_t> to_extract;  // the first member of each class that needs its text
  for (std::size_t m = 0; m < n; ++m) {
    if (class_of[m] != m) continue;
    if (only_documents && classes == 1) {
      texts.key[m] = scan.prefix[m];  // all alike, whatever their text
    } else {
      to_extract.push_back(m);
    }
  }
  struct ClassText {
    std::optional<std::variant<std::string, std::exception_ptr>> key;  // none: blank
    std::optional<std::string> start;
  };
  std::vector<ClassText> found(to_extract.size());
  const Env& env = scan.env;
  const std::size_t helpers =
      to_extract.size() >= kExtractSideBySide && env.pool != nullptr ? env.pool->size() : 0;
  run_side_by_side(to_extract.size(), env.pool, helpers, [&](std::size_t k) {
    ClassText& c = found[k];
    try {
      ExtractedTextDigest text(kPrefixBytes);
      const std::size_t m = to_extract[k];
      if (text_into(env, scan.path(m), scan.kept ? &scan.bytes[m] : nullptr, text)) {
        std::string digest = text.finish();
        if (text.has_text()) {
          c.key = std::move(digest);
          if (text.size() == scan.bucket.size) c.start = _start_key(text.start());
        }
      }
    } catch (...) {
      c.key = std::current_exception();
    }
  });
  for (std::size_t k = 0; k < to_extract.size(); ++k) {
    const std::size_t m = to_extract[k];
    if (!found[k].key) {
      texts.byte_keyed[m] = true;
      continue;
    }
    texts.key[m] = std::move(*found[k].key);
    if (found[k].start) {
      ++texts.starts[*found[k].start];
      texts.text_starts.insert(std::move(*found[k].start));
    }
  }
  for (std::size_t m = 0; m < n; ++m) {
    if (scan.kind[m].empty()) texts.byte_keyed[m] = true;
    if (!scan.kind[m].empty() && class_of[m] < n && texts.byte_keyed[class_of[m]]) {
      texts.byte_keyed[m] = true;
    }
  }
  return texts;
}

/// Stage 4: members keyed by their bytes whose start others share are told apart by comparing
/// their bytes, unless a text as long as they are starts alike: their keys must then be digests,
/// to meet the text's. Returns the members settled here (a key or a failure recorded).
std::vector<bool> _tell_apart_by_bytes(BucketScan& scan, const std::vector<std::size_t>& class_of,
                                       const ClassTexts& texts) {
  const std::size_t n = scan.n;
  std::vector<bool> settled(n, false);
  std::map<std::string, std::vector<std::size_t>> by_start;
  for (std::size_t m = 0; m < n; ++m) {
    if (!scan.kind[m].empty() && class_of[m] == n) continue;  // its comparison failed
    const std::string& start = scan.prefix[m];
    if (texts.byte_keyed[m] && texts.starts.at(start) > 1 && !texts.text_starts.contains(start)) {
      by_start[start].push_back(m);
    }
  }
  for (const auto& [start, members] : by_start) {
    const std::vector<std::size_t> first = _byte_classes(scan, members);
    for (std::size_t k = 0; k < members.size(); ++k) {
      settled[members[k]] = true;
      // Never a digest, and one key per content.
      if (first[k] < n) scan.out[members[k]] = "same bytes as " + std::to_string(first[k]);
    }
  }
  return settled;
}

/// Stage 5: every member not settled yet. A document takes its class's key; a member keyed by its
/// bytes whose start nothing else shares needs no digest; only the others are digested in full.
void _key_the_rest(BucketScan& scan, const std::vector<std::size_t>& class_of,
                   const ClassTexts& texts, const std::vector<bool>& settled) {
  const std::size_t n = scan.n;
  for (std::size_t m = 0; m < n; ++m) {
    if (settled[m]) continue;
    if (!scan.kind[m].empty() && class_of[m] == n) continue;  // its failure is recorded already
    if (!texts.byte_keyed[m]) {
      scan.out[m] = texts.key.at(class_of[m]);
      continue;
    }
    try {
      if (texts.starts.at(scan.prefix[m]) == 1) {
        scan.out[m] = "unique:" + std::to_string(m);  // never a digest, never another member's key
      } else {
        scan.out[m] = _byte_digest(scan, m);
      }
    } catch (...) {
      scan.out[m] = std::current_exception();
    }
  }
}

/// The bytes of the members read whole with writers out whose key was settled, held for their
/// copies.
ReadSources _held_bytes(BucketScan& scan) {
  ReadSources held;
  for (std::size_t m = 0; scan.hold && m < scan.n; ++m) {
    if (scan.read_clean[m] && !std::holds_alternative<std::exception_ptr>(scan.out[m])) {
      held.emplace(scan.path(m), ReadContent{std::move(scan.bytes[m])});
    }
  }
  return held;
}

}  // namespace

BucketFingerprints fingerprint_bucket(const SizeBucket& bucket, const Env& env, bool hold_bytes) {
  BucketScan scan(bucket, env, hold_bytes);
  if (!_read_starts(scan)) return {_fingerprint_each_alone(scan), {}};  // 1 starts
  const std::vector<std::size_t> class_of = _document_classes(scan);  // 2 classes
  const ClassTexts texts = _key_classes_by_text(scan, class_of);      // 3 texts
  const std::vector<bool> settled = _tell_apart_by_bytes(scan, class_of, texts);  // 4 same bytes
  _key_the_rest(scan, class_of, texts, settled);                      // 5 the rest
  ReadSources held = _held_bytes(scan);  // before the keys it looks at are moved out
  return {std::move(scan.out), std::move(held)};
}

}  // namespace dedup::engine
