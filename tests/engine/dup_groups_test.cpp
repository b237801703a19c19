// Tests of the report's pair list: pairs as added, texts held once in blocks that never move.
#include "engine/dup_groups.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace dedup::engine {
namespace {

TEST(DupGroups, KeepsEveryPairAsAddedWhileMoreAreAdded) {
  DupGroups pairs;
  std::vector<std::pair<std::string, std::string>> added;
  const std::string long_dup(200000, 'x');  // longer than a block
  for (int i = 0; i < 3000; ++i) {
    const std::string kept = "/out/k" + std::to_string(i / 3) + ".txt";
    const std::string dup = i == 1500 ? long_dup : "/src/d" + std::to_string(i) + ".txt";
    pairs.emplace_back(kept, dup);
    added.emplace_back(kept, dup);
  }
  pairs.emplace_back("", "/src/empty kept.txt");
  added.emplace_back("", "/src/empty kept.txt");
  ASSERT_EQ(pairs.size(), added.size());
  std::size_t i = 0;
  for (const auto& [kept, dup] : pairs) {
    EXPECT_EQ(kept, added[i].first) << i;
    EXPECT_EQ(dup, added[i].second) << i;
    ++i;
  }
  // The duplicates of one kept file share its text.
  EXPECT_EQ(pairs[3].first.data(), pairs[5].first.data());
  EXPECT_NE(pairs[5].first.data(), pairs[6].first.data());
}

TEST(DupGroups, AMovedListTakesItsTextsAlongAndLeavesAnEmptyOne) {
  DupGroups from{{"/out/k.txt", "/src/a.txt"}};
  const char* const text = from[0].second.data();
  DupGroups to = std::move(from);
  EXPECT_EQ(to, (DupGroups{{"/out/k.txt", "/src/a.txt"}}));
  EXPECT_EQ(to[0].second.data(), text);
  EXPECT_TRUE(from.empty());  // NOLINT(bugprone-use-after-move): it is left empty and usable
  from.emplace_back("/out/k.txt", "/src/b.txt");
  EXPECT_EQ(from, (DupGroups{{"/out/k.txt", "/src/b.txt"}}));
  EXPECT_EQ(to, (DupGroups{{"/out/k.txt", "/src/a.txt"}}));
}

}  // namespace
}  // namespace dedup::engine
