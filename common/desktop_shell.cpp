// The file manager on a folder: ShellExecuteExW on Windows, xdg-open spawned with an argument
// vector elsewhere.
#include "common/desktop_shell.h"

#include <system_error>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "common/wide_text.h"
#include "common/win_error.h"
#else
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>
extern char** environ;
#endif

namespace dedup {

#ifdef _WIN32
void show_in_file_manager(const std::string& folder) {
  const std::optional<std::u16string> w = utf16_of(folder);
  if (!w) throw std::system_error(win_error(ERROR_NO_UNICODE_TRANSLATION), folder);
  const std::wstring file(w->begin(), w->end());
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // No error dialog of the shell's own: the caller reports a failure its own way.
  info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpVerb = L"explore";
  info.lpFile = file.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info))
    throw std::system_error(last_win_error(), "explore " + folder);
}
#else
void show_in_file_manager(const std::string& folder) {
  std::string program = "xdg-open";
  std::string arg = folder;
  char* argv[] = {program.data(), arg.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "xdg-open " + folder);
  // Reap the opener when it ends, without holding up the caller.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}
#endif

}  // namespace dedup
