// Where Tcl and Tk find their script libraries. On Windows the program travels with its own copy
// (lib\tcl8.6 and lib\tk8.6 beside the .exe, wherever the folder was unpacked or installed); on
// other systems the installed Tcl/Tk knows its own place.
#pragma once

#include <filesystem>

namespace dedup::window {

// The folder that holds the running program's own file (Windows: GetModuleFileNameW); empty
// when it cannot be told.
std::filesystem::path program_folder();

// Windows: points TCL_LIBRARY and TK_LIBRARY at the script libraries beside the program, before
// Tcl first looks for them (call before Tcl_FindExecutable). Does nothing where the program has no
// such folders beside it, and on other systems.
void use_bundled_script_libraries();

}  // namespace dedup::window
