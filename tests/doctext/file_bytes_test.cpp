// Reading a whole document into memory: exactly its bytes, or none past the limit.
#include "doctext/file_bytes.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "tests/support/fake_file_system.h"

namespace dedup::doctext {
namespace {

using dedup::testing::FakeFileSystem;
using dedup::testing::FsOp;

TEST(ReadFileBytes, WholeFileUpToTheLimitNoneBeyond) {
  const std::string big(3 * 1048576 + 17, 'x');  // more than one read block
  struct Case {
    std::string bytes;
    std::uint64_t limit;
    bool whole;
  };
  const Case cases[] = {
      {"", 4, true},     {"abcd", 4, true}, {"abcde", 4, false}, {"abcde", 0, false},
      {big, UINT64_MAX, true}, {big, big.size(), true}, {big, big.size() - 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes.size()) + " bytes, limit " + std::to_string(c.limit));
    FakeFileSystem fs;
    fs.add_file("/d/f.pdf", c.bytes);
    const auto got = read_file_bytes("/d/f.pdf", fs, c.limit);
    if (c.whole) {
      ASSERT_TRUE(got.has_value());
      EXPECT_TRUE(*got == c.bytes);
    } else {
      EXPECT_EQ(got, std::nullopt);
    }
  }
}

TEST(ReadFileBytes, SizeIsOnlyAHintAndReadFailuresAreThrown) {
  FakeFileSystem fs;
  fs.add_file("/d/f.pdf", "some bytes");
  fs.fail(FsOp::size, "/d/f.pdf");
  EXPECT_EQ(read_file_bytes("/d/f.pdf", fs, 100), "some bytes");
  EXPECT_EQ(read_file_bytes("/d/f.pdf", fs, 5), std::nullopt);
  fs.fail(FsOp::read, "/d/f.pdf", 4);
  EXPECT_THROW(read_file_bytes("/d/f.pdf", fs), FileError);
  EXPECT_THROW(read_file_bytes("/d/missing.pdf", fs), FileError);
}

TEST(ReadAllBytes, AWrongSizeHintChangesNoBytes) {
  const std::string big(1048576 + 5, 'y');  // grows past one read block
  for (const std::uint64_t hint : {std::uint64_t{0}, std::uint64_t{3}, std::uint64_t{4} << 20}) {
    SCOPED_TRACE(hint);
    FakeFileSystem fs;
    fs.add_file("/d/f.pdf", big);
    EXPECT_TRUE(read_all_bytes(*fs.open_read("/d/f.pdf"), hint) == big);
    EXPECT_EQ(read_all_bytes(*fs.open_read("/d/f.pdf"), hint, big.size() - 1), std::nullopt);
  }
}

}  // namespace
}  // namespace dedup::doctext
