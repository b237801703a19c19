// Side-by-side comparison: the classes equal digests would give, over several blocks, with
// failures kept to the file that failed and files that part early not read to their end.
#include "engine/same_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "tests/support/fake_file_system.h"

namespace dedup::engine {
namespace {

using testing::FakeFileSystem;
using testing::FsOp;

// Each result as the first alike index, or "!" + the failure's message.
std::vector<std::string> describe(const std::vector<std::variant<std::size_t, std::exception_ptr>>& r) {
  std::vector<std::string> out;
  for (const auto& v : r) {
    if (const auto* first = std::get_if<std::size_t>(&v)) {
      out.push_back(std::to_string(*first));
      continue;
    }
    try {
      std::rethrow_exception(std::get<std::exception_ptr>(v));
    } catch (const std::exception& e) {
      out.push_back(std::string("!") + e.what());
    }
  }
  return out;
}

TEST(SameBytesClasses, GivesTheClassesOfEqualBytesAcrossBlocks) {
  FakeFileSystem fs;
  // Blocks of 4 bytes: the files part in the first block, in a later one, in the last byte, or
  // not at all; two classes of two interleave.
  fs.add_file("/a", "0123456789AB");
  fs.add_file("/b", "0123456789AB");
  fs.add_file("/c", "x123456789AB");
  fs.add_file("/d", "01234567x9AB");
  fs.add_file("/e", "0123456789Ax");
  fs.add_file("/f", "01234567x9AB");
  fs.add_file("/g", "0123456789AB");
  const std::vector<std::string> paths = {"/a", "/b", "/c", "/d", "/e", "/f", "/g"};
  EXPECT_EQ(describe(same_bytes_classes(paths, fs, 4)),
            (std::vector<std::string>{"0", "0", "2", "3", "4", "3", "0"}));
  // One block holding everything, and a block that ends exactly at the end of the files.
  EXPECT_EQ(describe(same_bytes_classes(paths, fs, 64)), describe(same_bytes_classes(paths, fs, 4)));
  EXPECT_EQ(describe(same_bytes_classes(paths, fs, 12)), describe(same_bytes_classes(paths, fs, 4)));
}

TEST(SameBytesClasses, ShorterFilesAndEmptyFilesAreTheirOwnClasses) {
  FakeFileSystem fs;
  fs.add_file("/long", "abcdefgh");
  fs.add_file("/short", "abcd");  // a file cut short since its size was read
  fs.add_file("/empty1", "");
  fs.add_file("/empty2", "");
  EXPECT_EQ(describe(same_bytes_classes({"/long", "/short", "/empty1", "/empty2"}, fs, 4)),
            (std::vector<std::string>{"0", "1", "2", "2"}));
}

TEST(SameBytesClasses, AFailureBelongsToItsFileAndTheOthersStillCompare) {
  FakeFileSystem fs;
  fs.add_file("/a", "0123456789AB");
  fs.add_file("/gone", "0123456789AB");
  fs.add_file("/bad", "0123456789AB");
  fs.add_file("/b", "0123456789AB");
  fs.fail(FsOp::open, "/gone");
  fs.fail(FsOp::read, "/bad", 6);
  const auto r = describe(same_bytes_classes({"/a", "/gone", "/bad", "/b"}, fs, 4));
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0], "0");
  EXPECT_NE(r[1].find("/gone"), std::string::npos) << r[1];
  EXPECT_NE(r[2].find("/bad"), std::string::npos) << r[2];
  EXPECT_EQ(r[3], "0");
}

TEST(SameBytesClasses, AFileUnlikeEveryOtherIsNotReadToItsEnd) {
  FakeFileSystem fs;
  fs.add_file("/a", "A123456789AB");
  fs.add_file("/b", "B123456789AB");
  fs.fail(FsOp::read, "/a", 4);  // would fail past the first block
  fs.fail(FsOp::read, "/b", 4);
  EXPECT_EQ(describe(same_bytes_classes({"/a", "/b"}, fs, 4)),
            (std::vector<std::string>{"0", "1"}));
}

}  // namespace
}  // namespace dedup::engine
