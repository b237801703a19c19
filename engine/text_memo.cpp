#include "engine/text_memo.h"

#include <exception>
#include <utility>

#include "common/md5.h"
#include "common/path_forms.h"
#include "doctext/extract.h"
#include "doctext/file_bytes.h"

namespace dedup::engine {

TextFingerprint TextMemo::get(const std::string& path, const Fingerprint& fingerprint) {
  if (!doctext::has_text_extension(path)) return fingerprint(path, nullptr);
  std::optional<std::string> bytes;
  std::string key;
  try {
    // Not a regular file (a FIFO would block the read): the fingerprint's own reading decides
    // what it gives.
    const std::optional<OpenedRegularFile> opened = fs_.open_regular(path);
    if (!opened) return fingerprint(path, nullptr);
    bytes = doctext::read_all_bytes(*opened->in, opened->size_hint, max_bytes_);
    if (!bytes) return fingerprint(path, nullptr);
    key = lower_ext(path) + ':' + md5_bytes(*bytes);
  } catch (const std::exception&) {
    return fingerprint(path, nullptr);  // unreadable here: computed on its own, failures and all
  }
  Known* known = nullptr;
  {
    std::unique_lock lock(mutex_);
    auto [it, fresh] = by_bytes_.try_emplace(std::move(key));
    known = &it->second;  // elements of an unordered_map stay where they are
    if (!fresh) {
      // Copies often sit side by side in a list: waiting for the thread that extracts this text
      // costs less than extracting it once more.
      ++waiting_;
      settled_.wait(lock, [&] { return known->state != Known::State::computing; });
      --waiting_;
      if (known->state == Known::State::computed) return known->fingerprint;
      lock.unlock();
      return fingerprint(path, &*bytes);
    }
  }
  // A promise per class would cost a system call each, since its result is set through a once
  // flag; one condition variable wakes only when someone waits.
  const auto settle = [&](Known::State state, TextFingerprint result) {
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
    settle(Known::State::computed, result);
    return result;
  } catch (...) {
    settle(Known::State::failed, std::nullopt);
    throw;
  }
}

}  // namespace dedup::engine
