// FileRoots: files' roots as indices beside the run's list, found by binary search in text order.
#include "engine/file_roots.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <utility>

namespace dedup::engine {

FileRoots::FileRoots(Snapshot<std::vector<std::string>> files, std::vector<std::uint32_t> root_of,
                     std::vector<std::string> roots)
    : files_(std::move(files)), root_of_(std::move(root_of)), roots_(std::move(roots)) {
  const std::size_t n = files_ ? files_->size() : 0;
  if (root_of_.size() != n) throw std::invalid_argument("FileRoots: one root index a file");
  for (std::uint32_t r : root_of_) {
    if (r >= roots_.size()) throw std::invalid_argument("FileRoots: root index out of range");
  }
  if (n == 0 || std::is_sorted(files_->begin(), files_->end())) return;
  by_text_.resize(n);
  std::iota(by_text_.begin(), by_text_.end(), std::uint32_t{0});
  // Stable: of two equal spellings the first listed comes first, and so is the one found.
  std::stable_sort(by_text_.begin(), by_text_.end(),
                   [this](std::uint32_t a, std::uint32_t b) { return file(a) < file(b); });
}

FileRoots::FileRoots(const PathMap& root_of_file) {
  std::vector<std::string> files;
  std::map<std::string_view, std::uint32_t> index_of_root;
  files.reserve(root_of_file.size());
  root_of_.reserve(root_of_file.size());
  for (const auto& [file, root] : root_of_file) {
    const auto [it, fresh] =
        index_of_root.try_emplace(root, static_cast<std::uint32_t>(roots_.size()));
    if (fresh) roots_.push_back(root);
    files.push_back(file);
    root_of_.push_back(it->second);
  }
  files_ = std::move(files);  // a map's keys come in text order
}

const std::string* FileRoots::find(std::string_view file_text) const {
  const std::size_t n = size();
  auto at = [&](std::size_t k) -> std::size_t { return by_text_.empty() ? k : by_text_[k]; };
  std::size_t lo = 0;
  std::size_t hi = n;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (std::string_view(file(at(mid))) < file_text) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo == n || file(at(lo)) != file_text) return nullptr;
  return &roots_[root_of_[at(lo)]];
}

}  // namespace dedup::engine
