// LogQueue: lines from several threads arrive whole, each producer's in its own order.
#include "common/log_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace dedup {
namespace {

// Checks that a queue filled by two threads while a third drains it loses, repeats and reorders
// nothing within one producer, and that a held place blocks what comes after it. The first test
// joins all drains into one list and replays it against a counter for each tag. The second runs on
// one thread and compares what each drain gives back.
TEST(LogQueue, DrainsEachProducersLinesInOrderWhileTheyWrite) {
  LogQueue q;
  constexpr int per_producer = 20000;
  std::atomic<int> running{2};
  auto produce = [&](char tag) {
    for (int i = 0; i < per_producer; ++i) q.put(tag + std::to_string(i));
    --running;
  };
  std::thread a(produce, 'a');
  std::thread b(produce, 'b');

  std::vector<LogItem> seen;
  while (running.load() > 0) {
    auto items = q.drain();
    seen.insert(seen.end(), items.begin(), items.end());
  }
  // A producer can put its last lines between the final drain in the loop and the check of
  // running, so one more drain has to follow the joins.
  a.join();
  b.join();
  q.put_run_finished();
  auto rest = q.drain();
  seen.insert(seen.end(), rest.begin(), rest.end());

  ASSERT_EQ(seen.size(), 2u * per_producer + 1);
  EXPECT_EQ(seen.back().kind, LogItem::Kind::run_finished);
  int next_a = 0;
  int next_b = 0;
  // Stops one short, since the last item is the finish marker and carries no counted line.
  for (std::size_t i = 0; i + 1 < seen.size(); ++i) {
    ASSERT_EQ(seen[i].kind, LogItem::Kind::line);
    const std::string& t = seen[i].text;
    int& next = t[0] == 'a' ? next_a : next_b;
    ASSERT_EQ(t.substr(1), std::to_string(next)) << t;
    ++next;
  }
  EXPECT_EQ(next_a, per_producer);
  EXPECT_EQ(next_b, per_producer);
  EXPECT_TRUE(q.drain().empty());
}

TEST(LogQueue, LinesAfterAHeldPlaceWaitUntilItIsFilledOrDropped) {
  LogQueue q;
  auto texts = [&q] {
    std::vector<std::string> out;
    for (auto& item : q.drain()) out.push_back(item.text);
    return out;
  };
  q.put("a");
  const LogQueue::Place first = q.hold();
  q.put("b");
  const LogQueue::Place second = q.hold();
  q.put("c");
  EXPECT_EQ(texts(), std::vector<std::string>{"a"});
  q.fill(second, "filled out of order");  // the earlier place still holds everything behind it
  EXPECT_TRUE(texts().empty());
  // nullopt gives up the place without a line, which releases b, the text already waiting in the
  // second place, and c together.
  q.fill(first, std::nullopt);
  EXPECT_EQ(texts(), (std::vector<std::string>{"b", "filled out of order", "c"}));
  const LogQueue::Place third = q.hold();  // places keep counting across drains
  q.put("d");
  q.fill(third, "e");
  EXPECT_EQ(texts(), (std::vector<std::string>{"e", "d"}));
}

}  // namespace
}  // namespace dedup
