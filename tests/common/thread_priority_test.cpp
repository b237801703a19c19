// Thread priority: a helper thread lowered below normal, the calling thread left alone.
#include "common/thread_priority.h"

#include <gtest/gtest.h>

#include <thread>

#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#elif defined(_WIN32)
#include <windows.h>
#endif

namespace dedup {
namespace {

#ifdef __linux__
// Checks that a helper thread can lower its own priority without touching its caller's. The caller
// reads its priority, the helper lowers and reads its own, and after the join the caller reads
// again; Linux compares nice values, Windows thread priority levels.
int nice_of_this_thread() { return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())); }

TEST(ThreadPriority, LowersOnlyTheCallingThread) {
  const int before = nice_of_this_thread();
  // 19 is the highest nice value, so the helper could not go any lower.
  if (before >= 19) GTEST_SKIP() << "already at the lowest priority";
  int helper = before;
  std::thread t([&helper] {
    lower_this_thread_priority();
    helper = nice_of_this_thread();
  });
  t.join();
  // A greater nice value means a lower priority.
  EXPECT_GT(helper, before);
  EXPECT_EQ(nice_of_this_thread(), before);
}
#elif defined(_WIN32)
TEST(ThreadPriority, LowersOnlyTheCallingThread) {
  const int before = GetThreadPriority(GetCurrentThread());
  int helper = before;
  std::thread t([&helper] {
    lower_this_thread_priority();
    helper = GetThreadPriority(GetCurrentThread());
  });
  t.join();
  EXPECT_EQ(helper, THREAD_PRIORITY_BELOW_NORMAL);
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), before);
}
#endif

}  // namespace
}  // namespace dedup
