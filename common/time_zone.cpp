#include "common/time_zone.h"

#if defined(__linux__)
#include <unistd.h>

#include <cstdlib>
#endif

namespace dedup {

void read_time_zone_once() noexcept {
#if defined(__linux__)
  if (std::getenv("TZ") == nullptr && ::access("/etc/localtime", R_OK) == 0) {
    ::setenv("TZ", ":/etc/localtime", 0);  // a failure only keeps the slower lookups
  }
#endif
}

}  // namespace dedup
