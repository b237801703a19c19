/*
 * Loads a file into one string by repeated reads until a read returns zero bytes, so the size hint
 * shapes only the buffer. The path version opens the file and leaves the loop to the version that
 * takes an open one.
 */
#include "doctext/file_bytes.h"

#include <algorithm>
#include <exception>

namespace dedup::doctext {
namespace {

constexpr std::size_t kReadBlock = 1 << 20;

}  // namespace

std::optional<std::string> read_file_bytes(const std::string& path, FileSystem& fs,
                                           std::uint64_t limit) {
  std::uint64_t size_hint = 0;
  try {
    size_hint = fs.file_size(path);
  } catch (const std::exception&) {
    // The size is only a hint; reading decides.
  }
  auto in = fs.open_read(path);
  return read_all_bytes(*in, size_hint, limit);
}

std::optional<std::string> read_all_bytes(InputFile& in, std::uint64_t size_hint,
                                          std::uint64_t limit) {
  std::string bytes;
  // One byte more than the size shows the end without growing.
  bytes.reserve(static_cast<std::size_t>(std::min(size_hint, limit)) + 1);
  for (;;) {
    const std::size_t old = bytes.size();
    std::size_t want = bytes.capacity() - old;
    if (want == 0) want = kReadBlock;
    // For kNoByteLimit, limit + 1 would wrap to 0. Otherwise old is at most limit here: with limit
    // 8 and 8 bytes held, one more is asked for.
    if (limit < kNoByteLimit) {
      want = static_cast<std::size_t>(std::min<std::uint64_t>(want, limit + 1 - old));
    }
    bytes.resize(old + want);
    const std::size_t got = in.read(bytes.data() + old, want);
    bytes.resize(old + got);
    if (got == 0) return bytes;
    if (bytes.size() > limit) return std::nullopt;
  }
}

}  // namespace dedup::doctext
