#include "window/script_library.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdlib>
#include <string>
#endif

namespace dedup::window {

std::filesystem::path program_folder() {
#ifdef _WIN32
  // The buffer grows until the whole path fits (long paths exceed MAX_PATH).
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) {
      buf.resize(n);
      return std::filesystem::path(buf).parent_path();
    }
    if (buf.size() >= 32768) return {};
    buf.resize(buf.size() * 2);
  }
#else
  return {};
#endif
}

void use_bundled_script_libraries() {
#ifdef _WIN32
  const std::filesystem::path here = program_folder();
  if (here.empty()) return;
  const std::filesystem::path tcl = here / L"lib" / L"tcl8.6";
  const std::filesystem::path tk = here / L"lib" / L"tk8.6";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(tcl / L"init.tcl", ec)) return;
  // _wputenv_s sets both the C library's copy, from which Tcl fills its env array, and the
  // process environment, which Tcl reads when it first looks for its library and encodings.
  _wputenv_s(L"TCL_LIBRARY", tcl.c_str());
  if (std::filesystem::is_regular_file(tk / L"tk.tcl", ec)) _wputenv_s(L"TK_LIBRARY", tk.c_str());
#endif
}

}  // namespace dedup::window
