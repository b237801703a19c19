// Path forms on UTF-8 text, in Windows or POSIX style: absolute form, relative path, normal form,
// base name, folder, joining and the extension split. Pure string functions.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace dedup {

enum class PathStyle { windows, posix };

#ifdef _WIN32
inline constexpr PathStyle native_style = PathStyle::windows;
#else
inline constexpr PathStyle native_style = PathStyle::posix;
#endif

/// The current folder of the process, in the native style. Thread: any.
std::string current_folder();

/// Absolute form: joins a relative path to `cwd` and normalises lexically. On Windows every "/"
/// becomes "\"; repeated separators, "." and ".." components and trailing separators go, except the
/// separator of a root ("D:\" stays "D:\", "/" stays "/"). Resolves no links, keeps letter case.
/// A Windows path rooted without a drive ("\x") or drive-relative ("D:x") takes the drive or the
/// folder from `cwd` when it is on that drive. Empty text stays empty.
std::string absolute_form(std::string_view path, PathStyle style, std::string_view cwd);
/// The same against the process's current folder, in the native style.
std::string absolute_form(std::string_view path);

/// The path of `file` relative to `base`: the difference of their absolute forms ("." when equal).
/// On Windows components compare without regard to letter case.
/// Throws: PathError when the two lie on different drives.
std::string relative_path(std::string_view file, std::string_view base, PathStyle style,
                          std::string_view cwd);
std::string relative_path(std::string_view file, std::string_view base);

/// The form used for identity tests: on Windows lower case with every "/" turned into "\";
/// elsewhere the path itself.
std::string path_normal_form(std::string_view path, PathStyle style = native_style);

/// The last component ("" for a path that ends in a separator or is a root).
std::string base_name(std::string_view path, PathStyle style = native_style);

/// Everything before the last component, without the separator between them, except that a root
/// keeps its separator: the folder of "D:\x.txt" is "D:\", of "/x" is "/", of "x" is "".
std::string folder_of(std::string_view path, PathStyle style = native_style);

/// Joins two paths: a rooted `tail` replaces `head`; otherwise one separator stands between them.
std::string join_path(std::string_view head, std::string_view tail, PathStyle style = native_style);

/// True when the path starts at a root (with a drive on Windows, or "\\" for a share).
bool is_absolute(std::string_view path, PathStyle style = native_style);

/// Extension split of a file name: the extension is the part from the last "." to the end,
/// provided something other than dots stands before that dot. "a.tar.gz" -> {"a.tar", ".gz"},
/// ".profile" -> {".profile", ""}, "a..b" -> {"a.", ".b"}.
std::pair<std::string, std::string> split_ext(std::string_view name);

/// True when Windows gives the name another meaning or refuses it: a device name (CON, PRN, AUX,
/// NUL, COM0 to COM9, LPT0 to LPT9, CONIN$, CONOUT$), with or without an extension ("aux.txt"); a
/// name ending in a dot or a blank, which Windows would strip; or one holding a character Windows
/// forbids in names (< > : " | ? * and control characters; ":" would name a stream of another file).
/// "." and ".." are not names. Letter case does not matter.
bool windows_reserves_name(std::string_view name);

/// The lower-cased extension of a path's base name, with its dot ("" when there is none).
std::string lower_ext(std::string_view path, PathStyle style = native_style);

}  // namespace dedup
