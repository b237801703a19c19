/*
 * Opens an archive read-only through libzip and inflates its entries in index order into memory;
 * the first failure throws, so the caller gets a complete list or none.
 */
#include "tests/support/zip_members.h"

#include <zip.h>

#include <memory>
#include <stdexcept>

namespace dedup::testing {
namespace {

struct ZipClose {
  // Discarding frees the archive without writing anything back and, unlike zip_close, cannot fail
  // and leave it open.
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileClose {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

std::vector<ZipMember> read_zip_members(const std::string& path) {
  int error = 0;
  const std::unique_ptr<zip_t, ZipClose> archive(zip_open(path.c_str(), ZIP_RDONLY, &error));
  if (!archive) throw std::runtime_error("cannot open " + path + " as a zip archive");
  std::vector<ZipMember> members;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* name = zip_get_name(archive.get(), index, 0);
    // Declared inside the loop, so each member is closed before the next opens and before the
    // archive is discarded, also on a throw.
    const std::unique_ptr<zip_file_t, ZipFileClose> file(zip_fopen_index(archive.get(), index, 0));
    if (name == nullptr || !file) throw std::runtime_error("cannot read member of " + path);
    std::string bytes;
    char block[1 << 16];
    // One read yields at most 65536 bytes, so a 100000-byte member takes at least two, then one
    // returning 0.
    for (;;) {
      const zip_int64_t got = zip_fread(file.get(), block, sizeof block);
      if (got < 0) throw std::runtime_error("cannot inflate " + std::string(name) + " in " + path);
      if (got == 0) break;
      bytes.append(block, static_cast<std::size_t>(got));
    }
    members.emplace_back(name, std::move(bytes));
  }
  return members;
}

}  // namespace dedup::testing
