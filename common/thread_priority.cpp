// Thread priority through the platform's own call.
#include "common/thread_priority.h"

#ifdef _WIN32
#include <windows.h>
#elif defined(__linux__)
#include <algorithm>
#include <cerrno>

#include <sys/resource.h>
#include <unistd.h>
#endif

namespace dedup {

void lower_this_thread_priority() noexcept {
  // A refusal only leaves the thread as fast as before, so the result is not checked.
#ifdef _WIN32
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
#elif defined(__linux__)
  // On Linux the nice value belongs to each thread, named by its id. Relative to the current
  // value, so that a run started at a low priority never gets higher helpers.
  const auto self = static_cast<id_t>(gettid());
  errno = 0;
  const int now = getpriority(PRIO_PROCESS, self);
  if (errno == 0) setpriority(PRIO_PROCESS, self, std::min(now + 10, 19));
#endif
}

}  // namespace dedup
