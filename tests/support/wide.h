// Windows tests: a UTF-8 path as the wide text that Win32 calls take.
#pragma once

#include <string>

#include "common/wide_text.h"

namespace dedup::testing {

/// Only for valid UTF-8, which every test path is.
inline std::wstring wide(const std::string& utf8) {
  const std::u16string w = *utf16_of(utf8);
  return std::wstring(w.begin(), w.end());
}

}  // namespace dedup::testing
