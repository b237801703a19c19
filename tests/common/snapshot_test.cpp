#include "common/snapshot.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace dedup {
namespace {

using Files = std::vector<std::string>;

TEST(Snapshot, AbsentIsNotEmpty) {
  EXPECT_FALSE(Snapshot<Files>().has_value());
  EXPECT_FALSE(Snapshot<Files>(std::nullopt).has_value());
  EXPECT_FALSE(Snapshot<Files>(std::optional<Files>()).has_value());
  EXPECT_THROW(Snapshot<Files>().value(), std::bad_optional_access);

  // An empty list is a list: a run given one has no files, where an absent one walks a folder.
  const Snapshot<Files> empty(Files{});
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(Snapshot<Files>(std::optional<Files>(Files{"a"})).value(), Files{"a"});
}

TEST(Snapshot, CopiesShareTheValueAndOutliveItsReplacement) {
  Snapshot<Files> window_list(Files{"/src/a.txt", "/src/b.txt"});
  const Snapshot<Files> run_list = window_list;  // what a run takes
  EXPECT_EQ(&*run_list, &*window_list);          // no path was copied

  window_list = Files{"/other/c.txt"};  // the window resolves new inputs meanwhile
  EXPECT_EQ(*run_list, (Files{"/src/a.txt", "/src/b.txt"}));
  EXPECT_EQ(*window_list, Files{"/other/c.txt"});
}

}  // namespace
}  // namespace dedup
