// FileRoots: each file's root found by its exact spelling, whatever order the list is in.
#include "engine/file_roots.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace dedup::engine {
namespace {

std::string root_of(const FileRoots& roots, const std::string& file) {
  const std::string* root = roots.find(file);
  return root != nullptr ? *root : "<none>";
}

TEST(FileRoots, FindsEachFilesRootByItsExactSpellingInAnyListOrder) {
  // Sorted and unsorted lists (a Windows list is sorted by normal form, not by text), with
  // /b/1.txt listed twice: its first root counts.
  struct Case {
    std::vector<std::string> files;
    std::vector<std::uint32_t> root_of;
  };
  const Case cases[] = {
      {{"/a/1.txt", "/a/2.txt", "/b/1.txt", "/b/1.txt"}, {0, 0, 1, 2}},
      {{"/b/1.txt", "/a/2.txt", "/b/1.txt", "/a/1.txt"}, {1, 0, 2, 0}},
  };
  for (const auto& [list, index] : cases) {
    SCOPED_TRACE(list.front());
    const FileRoots roots(list, index, {"/a", "/b", "/elsewhere"});
    EXPECT_EQ(roots.size(), 4u);
    EXPECT_EQ(root_of(roots, "/a/1.txt"), "/a");
    EXPECT_EQ(root_of(roots, "/a/2.txt"), "/a");
    EXPECT_EQ(root_of(roots, "/b/1.txt"), "/b");
    for (const char* absent : {"/A/1.txt", "/a/1.tx", "/a/1.txt/", "", "/z"}) {
      EXPECT_EQ(roots.find(absent), nullptr) << absent;
    }
  }
}

TEST(FileRoots, FromAMapAndEmpty) {
  const FileRoots roots(PathMap{{"/x/f", "/x"}, {"/y/g", "/y"}, {"/x/h", "/x"}});
  EXPECT_EQ(root_of(roots, "/x/h"), "/x");
  EXPECT_EQ(root_of(roots, "/y/g"), "/y");
  EXPECT_EQ(roots.find("/y/h"), nullptr);
  EXPECT_TRUE(FileRoots().empty());
  EXPECT_EQ(FileRoots().find("/x/f"), nullptr);
}

TEST(FileRoots, RefusesIndicesThatDoNotFitTheLists) {
  using Files = std::vector<std::string>;
  using Indices = std::vector<std::uint32_t>;
  EXPECT_THROW(FileRoots(Files{"/a", "/b"}, Indices{0}, {"/"}), std::invalid_argument);
  EXPECT_THROW(FileRoots(Files{"/a"}, Indices{1}, {"/"}), std::invalid_argument);
}

}  // namespace
}  // namespace dedup::engine
