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
  std::promise<std::optional<TextFingerprint>> mine;
  std::shared_future<std::optional<TextFingerprint>> known;
  {
    std::lock_guard lock(mutex_);
    auto [it, fresh] = by_bytes_.try_emplace(key, mine.get_future().share());
    if (!fresh) known = it->second;
  }
  if (known.valid()) {
    // Copies often sit side by side in a list: waiting for the thread that extracts this text
    // costs less than extracting it once more.
    if (std::optional<TextFingerprint> shared = known.get()) return *shared;
    return fingerprint(path, &*bytes);
  }
  try {
    TextFingerprint result = fingerprint(path, &*bytes);
    mine.set_value(result);
    return result;
  } catch (...) {
    mine.set_value(std::nullopt);
    throw;
  }
}

}  // namespace dedup::engine
