#include "engine/text_memo.h"

#include <exception>
#include <utility>

#include "common/md5.h"
#include "common/path_forms.h"
#include "doctext/extract.h"
#include "doctext/file_bytes.h"

namespace dedup::engine {

bool TextMemo::remembers(const std::string& path) {
  return doctext::has_text_extension(path) && lower_ext(path) != ".txt";
}

TextMemo::Answer TextMemo::lookup(const std::string& path, const Fingerprint& fingerprint) {
  if (!remembers(path)) return {fingerprint(path, nullptr)};
  std::optional<std::string> bytes;
  std::string key;
  try {
    // Not a regular file (a FIFO would block the read): the fingerprint's own reading decides
    // what it gives.
    const std::optional<OpenedRegularFile> opened = fs_.open_regular(path);
    if (!opened) return {fingerprint(path, nullptr)};
    bytes = doctext::read_all_bytes(*opened->in, opened->size_hint, max_bytes_);
    if (!bytes) return {fingerprint(path, nullptr)};
    key = lower_ext(path) + ':' + md5_bytes(*bytes);
  } catch (const std::exception&) {
    return {fingerprint(path, nullptr)};  // unreadable here: computed on its own, failures and all
  }
  Known* known = nullptr;
  {
    std::lock_guard lock(mutex_);
    auto [it, fresh] = by_bytes_.try_emplace(std::move(key));
    known = &it->second;  // elements of an unordered_map stay where they are
    if (!fresh) {
      if (known->state == Known::State::computed) return {known->fingerprint};
      // Copies often sit side by side in a list; whoever settles the answer waits for this text
      // rather than extracting it once more.
      if (known->state == Known::State::computing) return {std::nullopt, known};
      known = nullptr;  // computing it threw: this copy computes its own
    }
  }
  if (!known) return {fingerprint(path, &*bytes)};
  // One condition variable for all classes, notified only when a thread waits: most classes are
  // settled before any copy needs them, and then cost no wake-up at all.
  const auto finish = [&](Known::State state, TextFingerprint result) {
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      known->state = state;
      known->fingerprint = std::move(result);
      wake = waiting_ > 0;
    }
    if (wake) settled_.notify_all();
  };
  try {
    TextFingerprint result = fingerprint(path, &*bytes);
    finish(Known::State::computed, result);
    return {std::move(result)};
  } catch (...) {
    finish(Known::State::failed, std::nullopt);
    throw;
  }
}

TextFingerprint TextMemo::settle(const std::string& path, const Answer& answer,
                                 const Fingerprint& fingerprint) {
  if (!answer.pending) return answer.fingerprint;
  {
    std::unique_lock lock(mutex_);
    ++waiting_;
    settled_.wait(lock, [&] { return answer.pending->state != Known::State::computing; });
    --waiting_;
    if (answer.pending->state == Known::State::computed) return answer.pending->fingerprint;
  }
  return fingerprint(path, nullptr);
}

}  // namespace dedup::engine
