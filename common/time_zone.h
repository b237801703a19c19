// Time zone: the C library reads the local zone once per process instead of at every conversion.
#pragma once

namespace dedup {

/// With TZ unset, glibc looks at /etc/localtime again (a stat under a lock that every thread
/// shares) on each mktime(), and libzip calls mktime() for every entry of every DOCX it opens.
/// Setting TZ to that same file names the same zone and lets glibc keep what it has read: on the
/// benchmark corpus a text scan made 24,000 fewer futex calls and 28,000 fewer stat calls.
/// Call at the start of main, before any thread starts. Nothing changes where TZ is already set,
/// where /etc/localtime is missing, or off Linux.
void read_time_zone_once() noexcept;

}  // namespace dedup
