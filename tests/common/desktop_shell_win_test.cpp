// The file manager on Windows: Explorer is started with the folder as one argument, whatever the
// folder's name holds (run under Wine, whose Explorer is a program the test can look into).
#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

#include "common/desktop_shell.h"
#include "common/wide_text.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wide.h"

namespace dedup {
namespace {

using testing::TempDir;

using testing::wide;

// The command line of another process, read from its process parameters.
std::wstring command_line_of(HANDLE process) {
  using Query = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
  const auto query = reinterpret_cast<Query>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  PROCESS_BASIC_INFORMATION basic{};
  ULONG len = 0;
  if (query == nullptr || query(process, ProcessBasicInformation, &basic, sizeof basic, &len) != 0)
    return {};
  PEB peb{};
  RTL_USER_PROCESS_PARAMETERS params{};
  SIZE_T got = 0;
  if (!ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof peb, &got) ||
      !ReadProcessMemory(process, peb.ProcessParameters, &params, sizeof params, &got))
    return {};
  std::wstring line(params.CommandLine.Length / sizeof(wchar_t), L'\0');
  if (!ReadProcessMemory(process, params.CommandLine.Buffer, line.data(), params.CommandLine.Length,
                         &got))
    return {};
  return line;
}

// The arguments of every process this one started, each process ended afterwards.
std::vector<std::vector<std::wstring>> end_children() {
  std::vector<std::vector<std::wstring>> out;
  const HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  for (BOOL more = Process32FirstW(snap, &e); more; more = Process32NextW(snap, &e)) {
    if (e.th32ParentProcessID != GetCurrentProcessId()) continue;
    const HANDLE child = OpenProcess(
        PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE, FALSE, e.th32ProcessID);
    if (child == nullptr) continue;
    int n = 0;
    const std::wstring line = command_line_of(child);
    wchar_t** argv = CommandLineToArgvW(line.c_str(), &n);
    out.emplace_back(argv, argv + n);
    LocalFree(argv);
    TerminateProcess(child, 0);
    CloseHandle(child);
  }
  CloseHandle(snap);
  return out;
}

bool running_under_wine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

TEST(ShowInFileManager, StartsExplorerWithTheFolderAsOneArgument) {
  if (!running_under_wine()) GTEST_SKIP() << "would open windows on the desktop";
  const TempDir dir;
  // Blanks, a comma (which Explorer's own switches use), brackets, $ and Chinese.
  const std::string folder = dir.at("报告 a,b [x] $y");
  ASSERT_TRUE(CreateDirectoryW(wide(folder).c_str(), nullptr));
  show_in_file_manager(folder);
  const auto started = end_children();
  ASSERT_EQ(started.size(), 1u);
  ASSERT_EQ(started[0].size(), 2u);
  EXPECT_NE(started[0][0].find(L"explorer.exe"), std::wstring::npos);
  EXPECT_EQ(started[0][1], wide(folder));
}

TEST(ShowInFileManager, AFolderThatIsNotThereIsAFailure) {
  if (!running_under_wine()) GTEST_SKIP() << "would open windows on the desktop";
  const TempDir dir;
  EXPECT_THROW(show_in_file_manager(dir.at("missing")), std::system_error);
  end_children();
}

}  // namespace
}  // namespace dedup
