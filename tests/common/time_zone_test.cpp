// The local time zone is named once through TZ, the same zone as before, and a set TZ is kept.
#include "common/time_zone.h"

#include <gtest/gtest.h>

#if defined(__linux__)
#include <unistd.h>
#endif

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace dedup {
namespace {

#if defined(__linux__)
// Checks that read_time_zone_once names the system zone when TZ is unset and leaves a set TZ
// alone. SavedTz puts the caller's TZ back when the test ends, even after a failed ASSERT.
// Converting the same local noon before and after the call shows that the zone itself stayed the
// same.
class SavedTz {
 public:
  SavedTz() {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
  }
  ~SavedTz() {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> saved_;
};

std::time_t noon_on_1_july_2024() {
  ::tzset();
  std::tm t{};
  // Years count from 1900 and months from 0.
  t.tm_year = 124;
  t.tm_mon = 6;
  t.tm_mday = 1;
  t.tm_hour = 12;
  // Lets mktime work out from the zone whether summer time applies.
  t.tm_isdst = -1;
  return std::mktime(&t);
}

TEST(ReadTimeZoneOnce, NamesTheSystemZoneWhenTzIsUnsetAndKeepsASetOne) {
  const SavedTz saved;
  ::unsetenv("TZ");
  const std::time_t system_zone = noon_on_1_july_2024();
  read_time_zone_once();
  if (::access("/etc/localtime", R_OK) == 0) {
    ASSERT_NE(std::getenv("TZ"), nullptr);
    EXPECT_STREQ(std::getenv("TZ"), ":/etc/localtime");
  } else {
    EXPECT_EQ(std::getenv("TZ"), nullptr);
  }
  EXPECT_EQ(noon_on_1_july_2024(), system_zone);

  ::setenv("TZ", "Asia/Shanghai", 1);
  read_time_zone_once();
  EXPECT_STREQ(std::getenv("TZ"), "Asia/Shanghai");
}
#endif

}  // namespace
}  // namespace dedup
