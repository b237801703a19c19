#include "engine/same_bytes.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace dedup::engine {
namespace {

/// A block of a file as read: its bytes are never zero-filled first, since a small file reads only
/// the start of its block and most files in a comparison are small.
struct Block {
  std::unique_ptr<char[]> bytes;
  std::size_t size = 0;
  bool operator==(const Block& other) const {
    return size == other.size && std::memcmp(bytes.get(), other.bytes.get(), size) == 0;
  }
};

/// Fills `buffer` with the next `block` bytes of `in`, fewer only at the end of the file.
void read_block(InputFile& in, Block& buffer, std::size_t block) {
  if (!buffer.bytes) buffer.bytes.reset(new char[block]);
  std::size_t got = 0;
  while (got < block) {
    const std::size_t n = in.read(buffer.bytes.get() + got, block - got);
    if (n == 0) break;
    got += n;
  }
  buffer.size = got;
}

}  // namespace

std::vector<std::variant<std::size_t, std::exception_ptr>> same_bytes_classes(
    const std::vector<std::string>& paths, FileSystem& fs, std::size_t block) {
  const std::size_t n = paths.size();
  std::vector<std::variant<std::size_t, std::exception_ptr>> out(n);
  std::vector<std::unique_ptr<InputFile>> files(n);
  std::vector<Block> buffers(n);
  auto failed = [&](std::size_t i) {
    out[i] = std::current_exception();
    files[i].reset();
  };
  // A class is settled once its members are alone or at their end together; settled files are
  // closed at once, so few stay open.
  auto settle = [&](const std::vector<std::size_t>& members) {
    for (std::size_t i : members) {
      out[i] = members.front();
      files[i].reset();
      buffers[i] = Block();
    }
  };

  // Groups of files alike so far, each in path order.
  std::vector<std::vector<std::size_t>> open;
  open.emplace_back();
  for (std::size_t i = 0; i < n; ++i) {
    try {
      files[i] = fs.open_read(paths[i]);
      open.front().push_back(i);
    } catch (...) {
      failed(i);
    }
  }
  while (!open.empty()) {
    std::vector<std::vector<std::size_t>> still_open;
    for (const std::vector<std::size_t>& group : open) {
      if (group.size() < 2) {
        settle(group);
        continue;
      }
      std::vector<std::vector<std::size_t>> parts;
      for (std::size_t i : group) {
        try {
          read_block(*files[i], buffers[i], block);
        } catch (...) {
          failed(i);
          continue;
        }
        auto same = std::find_if(parts.begin(), parts.end(), [&](const auto& part) {
          return buffers[part.front()] == buffers[i];
        });
        if (same == parts.end()) {
          parts.push_back({i});
        } else {
          same->push_back(i);
        }
      }
      for (auto& part : parts) {
        const bool at_end = buffers[part.front()].size < block;
        if (part.size() < 2 || at_end) {
          settle(part);
        } else {
          still_open.push_back(std::move(part));
        }
      }
    }
    open = std::move(still_open);
  }
  return out;
}

}  // namespace dedup::engine
