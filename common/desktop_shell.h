// Showing a folder in the desktop's file manager.
#pragma once

#include <string>

namespace dedup {

/// Starts the file manager on `folder` and returns without waiting for it. On Windows, Explorer
/// through ShellExecuteExW with the folder as the one file to explore; elsewhere xdg-open with the
/// folder as its one argument. No command line is ever built from the folder and no command shell
/// runs. Throws: std::system_error when the file manager cannot be started. Thread: any.
void show_in_file_manager(const std::string& folder);

}  // namespace dedup
