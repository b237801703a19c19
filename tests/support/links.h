// Symbolic links for tests: the library's call on Linux, CreateSymbolicLinkW on Windows, where
// MinGW's library makes none. Wine 8 answers CreateSymbolicLinkW with success and makes nothing,
// so a test asks whether the link was made and skips what needs one.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include "common/wide_text.h"
#endif

namespace dedup::testing {

/// Makes `link` a symbolic link to `target` (a folder when `folder`); false when this system makes
/// no symbolic links. Throws: std::exception when making one fails.
[[nodiscard]] inline bool make_link(const std::string& target, const std::string& link,
                                    bool folder = false) {
#ifdef _WIN32
  const auto wide = [](const std::string& s) {
    const std::u16string w = *utf16_of(s);
    return std::wstring(w.begin(), w.end());
  };
  const DWORD flags =
      SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE | (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
  if (!CreateSymbolicLinkW(wide(link).c_str(), wide(target).c_str(), flags))
    throw std::runtime_error("cannot make the link " + link);
  const DWORD attrs = GetFileAttributesW(wide(link).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT);
#else
  if (folder) {
    std::filesystem::create_directory_symlink(target, link);
  } else {
    std::filesystem::create_symlink(target, link);
  }
  return true;
#endif
}

}  // namespace dedup::testing
