// Fingerprinting one size bucket of the content rule: the keys that decide which of its files are
// the same, computed stage by stage, each stage settling some members and leaving fewer for the
// next (see fingerprint_bucket).
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <variant>
#include <vector>

#include "engine/act_on_groups.h"
#include "engine/group_by_content.h"
#include "engine/run_frame.h"

namespace dedup::engine {

/// Bytes read from the start of a file to tell same-size files apart.
inline constexpr std::size_t kPrefixBytes = 16384;

/// Each member's fingerprint, or what computing it threw.
using MemberKeys = std::vector<std::variant<std::string, std::exception_ptr>>;

/// What fingerprinting a bucket gives: its members' keys, and the members read whole whose bytes
/// are held for placing them.
struct BucketFingerprints {
  MemberKeys keys;
  ReadSources read;
};

/// Each member's key for grouping: two keys are equal exactly when the two fingerprints of
/// content_hash would be, and a member whose fingerprint would fail gets that failure. Only which
/// files group together is ever visible (the report digests the kept file's bytes), so the keys
/// skip work that cannot change a group. This relies on `extract` answering alike for files of one
/// lower-cased extension and the same bytes, and none for other than .txt, .docx and .pdf files,
/// as doctext::extract_text does. The stages:
/// 1 starts     every member's first bytes (short files read whole); when any cannot be read as
///              expected (a failing or changing file), every member is fingerprinted on its own;
/// 2 classes    documents of one extension and the same bytes share their text: classes of them;
/// 3 texts      one text per class, none when the whole bucket is one class of documents;
/// 4 same bytes members keyed by their bytes whose start others share are split into classes of
///              the same bytes by reading them side by side (same_bytes_classes), without digests,
///              unless a text as long as the files starts alike;
/// 5 the rest   a unique start needs no digest; only the members left are digested in full.
/// With `hold_bytes`, the bytes of a bucket of few enough short files are held for its copies.
BucketFingerprints fingerprint_bucket(const SizeBucket& bucket, const Env& env, bool hold_bytes);

}  // namespace dedup::engine
