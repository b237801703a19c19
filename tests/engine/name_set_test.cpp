// NameSet: answers as a set of strings does, through growth, removals and names added again.
#include "engine/name_set.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_set>

namespace dedup::engine {
namespace {

TEST(NameSet, AnswersAsASetOfStringsDoes) {
  NameSet set;
  std::unordered_set<std::string> model;
  std::mt19937 rng(7);
  // Few distinct names, so adds, removals and adds again of one name meet often; names of every
  // length from none to long, and some that differ only in their last byte.
  auto name = [&] {
    const unsigned n = rng() % 3000;
    if (n % 5 == 0) return std::string(n % 40, 'x') + std::to_string(n);
    return "f" + std::to_string(n) + ".txt";
  };
  for (int step = 0; step < 200000; ++step) {
    const std::string n = name();
    switch (rng() % 4) {
      case 0:
        ASSERT_EQ(set.erase(n), model.erase(n) == 1) << n;
        break;
      case 1:
        ASSERT_EQ(set.contains(n), model.contains(n)) << n;
        break;
      default:
        ASSERT_EQ(set.insert(n), model.insert(n).second) << n;
    }
    ASSERT_EQ(set.size(), model.size());
  }
  for (unsigned n = 0; n < 3000; ++n) {
    const std::string plain = "f" + std::to_string(n) + ".txt";
    const std::string long_one = std::string(n % 40, 'x') + std::to_string(n);
    for (const std::string& s : {plain, long_one}) {
      ASSERT_EQ(set.contains(s), model.contains(s)) << s;
    }
  }
  EXPECT_FALSE(NameSet().contains(""));
  NameSet empty_name;
  EXPECT_TRUE(empty_name.insert(""));
  EXPECT_TRUE(empty_name.contains(""));
  EXPECT_FALSE(empty_name.contains("a"));
}

}  // namespace
}  // namespace dedup::engine
