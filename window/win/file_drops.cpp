// WM_DROPFILES to FILE_DROP_EVENT: the paths, UTF-16 in the drop, become UTF-8 for Tcl, and the
// drop point, relative to the window, becomes a screen point for `winfo containing`.
#include "window/win/file_drops.h"

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "window/file_drop_event.h"

namespace dedup::window {
namespace {

// The window property that leads the window procedure back to its FileDrops.
constexpr const wchar_t* OWNER_PROPERTY = L"dedup.FileDrops";

std::string utf8_of(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), size, utf8.data(), n, nullptr, nullptr);
  return utf8;
}

std::vector<std::string> dropped_paths(HDROP drop) {
  const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  std::vector<std::string> paths;
  paths.reserve(count);
  for (UINT i = 0; i < count; ++i) {
    const UINT length = DragQueryFileW(drop, i, nullptr, 0);
    std::wstring path(length + 1, L'\0');
    DragQueryFileW(drop, i, path.data(), length + 1);
    path.resize(length);
    paths.push_back(utf8_of(path));
  }
  return paths;
}

void stop_taking_drops(FileDrops& drops) {
  const HWND hwnd = reinterpret_cast<HWND>(drops.hwnd);
  DragAcceptFiles(hwnd, FALSE);
  SetWindowLongPtrW(hwnd, GWLP_WNDPROC, drops.tk_proc);
  RemovePropW(hwnd, OWNER_PROPERTY);
  drops.hwnd = 0;
}

LRESULT CALLBACK drop_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* drops = static_cast<FileDrops*>(GetPropW(hwnd, OWNER_PROPERTY));
  if (drops == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  const auto tk_proc = reinterpret_cast<WNDPROC>(drops->tk_proc);
  if (message == WM_DROPFILES) {
    const auto drop = reinterpret_cast<HDROP>(wparam);
    // No exception may leave a window procedure: Windows' own frames lie between it and main.
    try {
      std::vector<std::string> paths = dropped_paths(drop);
      POINT at{};
      DragQueryPoint(drop, &at);
      ClientToScreen(hwnd, &at);
      // Tcl runs from the event loop, not inside this procedure; a failure there becomes a
      // background error like any failing binding.
      Interp& tk = drops->tk;
      tk.after(0, [&tk, toplevel = drops->toplevel, paths = std::move(paths), at] {
        if (tk.call({"winfo", "exists", toplevel}) == "1")
          raise_file_drop(tk, toplevel, paths, at.x, at.y);
      });
    } catch (const std::exception& e) {
      std::cerr << "A drop of files was lost: " << e.what() << '\n';
    }
    DragFinish(drop);
    return 0;
  }
  if (message == WM_NCDESTROY) stop_taking_drops(*drops);
  return CallWindowProcW(tk_proc, hwnd, message, wparam, lparam);
}

}  // namespace

FileDrops::FileDrops(Interp& tk_, std::string toplevel_)
    : tk(tk_), toplevel(std::move(toplevel_)) {
  // `winfo id` makes the window exist and names it as a hexadecimal handle.
  const HWND window =
      reinterpret_cast<HWND>(std::stoull(tk.call({"winfo", "id", toplevel}), nullptr, 16));
  if (!SetPropW(window, OWNER_PROPERTY, this))
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "SetPropW");
  SetLastError(0);
  tk_proc = SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&drop_window_proc));
  if (tk_proc == 0) {
    const DWORD error = GetLastError();
    RemovePropW(window, OWNER_PROPERTY);
    throw std::system_error(static_cast<int>(error), std::system_category(), "SetWindowLongPtrW");
  }
  hwnd = reinterpret_cast<std::uintptr_t>(window);
  DragAcceptFiles(window, TRUE);
}

FileDrops::~FileDrops() {
  if (hwnd != 0) stop_taking_drops(*this);
}

}  // namespace dedup::window
