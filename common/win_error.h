// Windows error codes as std::error_code whose text is UTF-8 (Windows only).
#pragma once

#include <system_error>

namespace dedup {

/// A Win32 error code. It compares equal to the std::errc it stands for, as the library's system
/// category does, but its message is Windows' own text in UTF-8: the library's is in the ANSI code
/// page, which on a Chinese Windows would put GBK bytes into UTF-8 log lines.
std::error_code win_error(unsigned long code);

/// win_error(GetLastError()).
std::error_code last_win_error();

}  // namespace dedup
