// MD5 of bytes and of files read in 1 MiB blocks.
#include "common/md5.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "tests/support/temp_dir.h"

namespace dedup {
namespace {

// Pins the in-memory digest to known values, then uses it as the reference for the digest of a
// file holding the same bytes. File sizes lie around md5_block_size, where a block lost or cut
// short would show. The remaining tests cover stopping early through a callback and the error for
// a missing file.
TEST(Md5Bytes, MatchesTheKnownDigests) {
  EXPECT_EQ(md5_bytes(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(md5_bytes("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(md5_bytes(std::string("a\0b", 3)), md5_bytes(std::string("a\0b", 3)));
  EXPECT_NE(md5_bytes(std::string("a\0b", 3)), md5_bytes("a"));
}

TEST(Md5FileBinary, AgreesWithMd5BytesAroundTheBlockBoundary) {
  testing::TempDir dir;
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, md5_block_size - 1, md5_block_size,
                           md5_block_size + 1, 2 * md5_block_size + 3}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    // The pattern repeats every 1792 bytes, which does not divide 1 MiB, so neighbouring blocks
    // differ and reading one twice would change the digest.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
    const std::string path = dir.write("f.bin", bytes);
    EXPECT_EQ(md5_file_binary(path), md5_bytes(bytes));
  }
}

TEST(Md5FileBinary, GivesUpBeforeTheBlockItIsNoLongerWantedFor) {
  testing::TempDir dir;
  const std::string bytes(2 * md5_block_size + 1, 'x');  // three blocks, then the end
  const std::string path = dir.write("f.bin", bytes);
  // Three blocks and the read that meets the end take four questions: 0 to 3 yeses give no digest,
  // 4 give the whole one.
  for (int allowed = 0; allowed <= 4; ++allowed) {
    SCOPED_TRACE(allowed);
    int asked = 0;
    const auto digest =
        md5_file_binary(path, real_file_system(), [&] { return asked++ < allowed; });
    if (allowed < 4) {
      EXPECT_FALSE(digest.has_value());
      EXPECT_EQ(asked, allowed + 1);  // not asked again once it answered no
    } else {
      EXPECT_EQ(digest, md5_bytes(bytes));
    }
  }
}

TEST(Md5FileBinary, ThrowsFileErrorForAMissingFile) {
  testing::TempDir dir;
  const std::string path = dir.at("missing.txt");
  try {
    md5_file_binary(path);
    FAIL() << "no exception";
  } catch (const FileError& e) {
    EXPECT_EQ(e.path(), path);
    EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
  }
}

}  // namespace
}  // namespace dedup
