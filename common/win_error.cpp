// Win32 error codes with UTF-8 messages.
#include "common/win_error.h"

#include <windows.h>

#include <string>

#include "common/text_forms.h"
#include "common/wide_text.h"

namespace dedup {
namespace {

// Pairs Win32 error codes with one shared category, which delegates comparison with std::errc to
// the system category and asks Windows for the text only when message() is called.
class Win32Category : public std::error_category {
 public:
  const char* name() const noexcept override { return "win32"; }

  std::error_condition default_error_condition(int code) const noexcept override {
    return std::system_category().default_error_condition(code);
  }

  std::string message(int code) const override {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER Windows stores its own buffer's address in text, hence the cast;
    // IGNORE_INSERTS leaves placeholders such as %1 alone, as no arguments are passed.
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (n == 0 || text == nullptr) return "Windows error " + std::to_string(code);
    std::string out = utf8_of(std::u16string_view(reinterpret_cast<const char16_t*>(text), n));
    LocalFree(text);
    // Windows ends its texts with a line end, which would split a log line.
    return rstrip_white_space(out);
  }
};

}  // namespace

std::error_code win_error(unsigned long code) {
  // std::error_code keeps a pointer to its category and compares categories by address, so one
  // static instance must serve every code.
  static const Win32Category category;
  return std::error_code(static_cast<int>(code), category);
}

std::error_code last_win_error() { return win_error(GetLastError()); }

}  // namespace dedup
