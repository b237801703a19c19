// TextMemo: the text fingerprint of documents with the same bytes, computed once. A batch of office
// files holds many exact copies, and extracting a document's text costs far more than reading it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "common/file_system.h"

namespace dedup::engine {

/// Documents larger than this are fingerprinted on their own, so that a thread holds at most this
/// much of a document besides what its extraction holds.
inline constexpr std::uint64_t kTextMemoMaxBytes = std::uint64_t{8} << 20;

/// A file's text fingerprint, or none.
using TextFingerprint = std::optional<std::string>;

/// Remembers the fingerprint of each class of documents of one lower-cased extension and the same
/// bytes. This relies on the fingerprint depending on nothing else, as a text extracted by
/// doctext::extract_text does. Thread: any.
class TextMemo {
  struct Known;

 public:
  explicit TextMemo(FileSystem& fs, std::uint64_t max_bytes = kTextMemoMaxBytes)
      : fs_(fs), max_bytes_(max_bytes) {}

  /// Whether copies of `path` share a fingerprint here: .docx and .pdf files, whose text costs far
  /// more to extract than to read. A .txt file's text is its bytes decoded, which costs about what
  /// recognising a copy does: remembering each would only hold memory, a few hundred bytes a file.
  static bool remembers(const std::string& path);

  /// A file's fingerprint from its path and, when they were read here, its whole bytes (else
  /// null: the fingerprint reads the file itself).
  using Fingerprint =
      std::function<TextFingerprint(const std::string& path, const std::string* bytes)>;

  /// What lookup() found: the fingerprint, or the class of the same bytes whose fingerprint
  /// another thread is still computing.
  struct Answer {
    TextFingerprint fingerprint;
    const Known* pending = nullptr;
  };

  /// fingerprint(path, its bytes), or the one computed for a document of path's extension and
  /// bytes, waiting for it when another thread is computing it.
  /// A file that is not remembered, not a regular file, larger than `max_bytes` or unreadable
  /// here is handed to fingerprint on its own, without bytes; what fingerprint throws is passed on
  /// and not remembered.
  TextFingerprint get(const std::string& path, const Fingerprint& fingerprint) {
    return settle(path, lookup(path, fingerprint), fingerprint);
  }

  /// get() without the waiting: a copy of a document that another thread is computing is
  /// answered as pending at once, so that this thread can go on to other files.
  Answer lookup(const std::string& path, const Fingerprint& fingerprint);

  /// The fingerprint of lookup(path)'s answer, waiting for a pending class. When computing the
  /// class threw, path computes its own (without bytes, which were not kept).
  TextFingerprint settle(const std::string& path, const Answer& answer,
                         const Fingerprint& fingerprint);

 private:
  // A class's fingerprint, once its first member has computed it.
  struct Known {
    enum class State { computing, computed, failed } state = State::computing;
    TextFingerprint fingerprint;
  };

  FileSystem& fs_;
  std::uint64_t max_bytes_;
  std::mutex mutex_;
  std::condition_variable settled_;  // a class left State::computing
  std::size_t waiting_ = 0;          // threads waiting for settled_
  // Each class by extension and digest. A class whose computing threw stays failed: each member
  // then computes its own, with its own failure.
  std::unordered_map<std::string, Known> by_bytes_;
};

}  // namespace dedup::engine
