// Lexical path forms in Windows or POSIX style; only current_folder() asks the system anything.
#include "common/path_forms.h"

#include <vector>

#include "common/errors.h"
#include "common/text_forms.h"
#include "common/wide_text.h"
#ifdef _WIN32
#include "common/win_error.h"
#endif

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <unistd.h>

#include <cerrno>
#endif

namespace dedup {
namespace {

// On POSIX a backslash is an ordinary name character, so "a\b" stays one component there and
// splits in two on Windows.
bool is_sep(char c, PathStyle style) {
  return c == '/' || (style == PathStyle::windows && c == '\\');
}

char sep_of(PathStyle style) { return style == PathStyle::windows ? '\\' : '/'; }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The length of the drive part of a Windows path: "D:" or a share "\\server\share".
std::size_t drive_length(std::string_view p, PathStyle style) {
  // Zero means no drive, so callers can cut at this length in either style without a branch of
  // their own.
  if (style != PathStyle::windows) return 0;
  if (p.size() >= 2 && p[1] == ':' && is_ascii_letter(p[0])) return 2;
  // The third character must not be a separator: "\\\x" has no server name, so it counts as a
  // plain rooted path. For "\\server\share\x" the result is 14, which leaves "\x" as the
  // remainder.
  if (p.size() >= 3 && is_sep(p[0], style) && is_sep(p[1], style) && !is_sep(p[2], style)) {
    std::size_t i = 2;
    while (i < p.size() && !is_sep(p[i], style)) ++i;  // server
    if (i < p.size()) ++i;
    while (i < p.size() && !is_sep(p[i], style)) ++i;  // share
    return i;
  }
  return 0;
}

// A path cut into pieces that render() can put together again. Drive and root are separate because
// Windows allows one without the other: "D:x" has a drive but no root, "\x" a root but no drive.
struct Parsed {
  std::string drive;  // "D:" or "\\server\share" with "\" separators; "" without a drive
  bool rooted = false;
  std::vector<std::string> parts;  // as written, including "." and ".."
};

Parsed parse(std::string_view p, PathStyle style) {
  Parsed out;
  const std::size_t d = drive_length(p, style);
  out.drive.assign(p.substr(0, d));
  for (char& c : out.drive)
    if (c == '/') c = '\\';
  std::string_view rest = p.substr(d);
  // A share is always rooted: "\\server\share" and "\\server\share\" name the same folder.
  out.rooted = (!rest.empty() && is_sep(rest[0], style)) || (d > 2);
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && is_sep(rest[i], style)) ++i;
    std::size_t j = i;
    while (j < rest.size() && !is_sep(rest[j], style)) ++j;
    // Nothing is left after a trailing separator, so no empty component gets in: "a\\b\" gives
    // just "a" and "b".
    if (j > i) out.parts.emplace_back(rest.substr(i, j - i));
    i = j;
  }
  return out;
}

// Drops "." and resolves ".." lexically; ".." at a root stays at the root, while leading ".."
// of a relative path is kept.
void normalise(Parsed& p) {
  std::vector<std::string> kept;
  for (auto& part : p.parts) {
    if (part == ".") continue;
    if (part == "..") {
      // A kept ".." can't be cancelled by another one, so "a\..\..\b" becomes "..\b". Under a root
      // no ".." is ever kept, and "\a\..\..\b" becomes "\b".
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!p.rooted) {
        kept.push_back(part);
      }
      continue;
    }
    kept.push_back(std::move(part));
  }
  p.parts = std::move(kept);
}

std::string render(const Parsed& p, PathStyle style) {
  const char sep = sep_of(style);
  std::string out = p.drive;
  if (p.rooted) out.push_back(sep);
  for (std::size_t i = 0; i < p.parts.size(); ++i) {
    if (i > 0) out.push_back(sep);
    out += p.parts[i];
  }
  // Reached by a relative path with no components left, such as "a\.." after normalising or the
  // difference of two equal paths.
  if (out.empty()) out = ".";
  return out;
}

// Expects drives as parse() leaves them, with "/" already turned into "\", so a share written
// either way compares equal.
bool same_drive(const std::string& a, const std::string& b) {
  return lower_case(a) == lower_case(b);
}

// The result is only as absolute as `cwd`: a relative `cwd` can leave it without a root.
Parsed absolute_parsed(std::string_view path, PathStyle style, std::string_view cwd) {
  Parsed p = parse(path, style);
  // On Windows a root alone isn't enough, since "\x" still lacks its drive.
  const bool has_root = p.rooted && (style == PathStyle::posix || !p.drive.empty());
  if (!has_root) {
    Parsed base = parse(cwd, style);
    if (p.rooted) {
      // "\x": rooted on the current folder's drive.
      p.drive = base.drive;
    } else if (!p.drive.empty() && !same_drive(p.drive, base.drive)) {
      // "E:x" while the current folder lies on another drive: the drive's root.
      p.rooted = true;
    } else {
      // Both "x" and "D:x" with the current folder on D: come here: against "D:\a" each gives
      // "D:\a\x".
      base.parts.insert(base.parts.end(), p.parts.begin(), p.parts.end());
      // The drive keeps the spelling of the path given, so "d:x" against "D:\a" gives "d:\a\x".
      if (!p.drive.empty()) base.drive = p.drive;
      p = std::move(base);
    }
  }
  // Must follow the join, so that a leading ".." can remove folders of `cwd`: "..\x" against
  // "D:\a\b" gives "D:\a\x".
  normalise(p);
  return p;
}

}  // namespace

std::string current_folder() {
#ifdef _WIN32
  // MAX_PATH is just a first guess; the loop grows the buffer for longer folders.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n == 0)
      throw FileError("current folder", "", last_win_error());
    // On success the call returns the length without the terminator, which is below the buffer
    // size; when the buffer is too small it returns the size needed, terminator included. The loop
    // asks again after growing, because another thread may change the folder in between.
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.resize(n);
  }
  std::string folder =
      utf8_of(std::u16string_view(reinterpret_cast<const char16_t*>(buffer.data()), buffer.size()));
  // A folder reached through its extended-length form reports it; the program's paths are plain.
  if (folder.starts_with("\\\\?\\UNC\\")) return "\\\\" + folder.substr(8);
  // Has to come after the UNC test, whose prefix also starts with these four characters; stripping
  // only them would leave "UNC\server\share".
  if (folder.starts_with("\\\\?\\")) return folder.substr(4);
  return folder;
#else
  std::string buffer(256, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::char_traits<char>::length(buffer.c_str()));
      return buffer;
    }
    // ERANGE alone means the buffer is too small; other errors would not go away with a larger
    // one.
    if (errno != ERANGE)
      throw FileError("current folder", ".", std::error_code(errno, std::generic_category()));
    buffer.resize(buffer.size() * 2);
  }
#endif
}

std::string absolute_form(std::string_view path, PathStyle style, std::string_view cwd) {
  // Without this test an empty path would parse to no components and come out as `cwd` itself.
  if (path.empty()) return {};
  return render(absolute_parsed(path, style, cwd), style);
}

std::string absolute_form(std::string_view path) {
  if (path.empty()) return {};
  return absolute_form(path, native_style, current_folder());
}

// Steps up from `base` to the deepest shared folder, then down to `file`: from "D:\a\c" to
// "D:\a\b\x" one component is shared, giving "..\b\x".
std::string relative_path(std::string_view file, std::string_view base, PathStyle style,
                          std::string_view cwd) {
  const Parsed f = absolute_parsed(file, style, cwd);
  const Parsed b = absolute_parsed(base, style, cwd);
  const bool windows = style == PathStyle::windows;
  // POSIX paths have empty drives on both sides, so this throws for Windows paths only.
  if (windows ? !same_drive(f.drive, b.drive) : f.drive != b.drive)
    throw PathError("path is on drive '" + f.drive + "', start on drive '" + b.drive + "'");
  const auto same = [&](const std::string& x, const std::string& y) {
    return windows ? lower_case(x) == lower_case(y) : x == y;
  };
  std::size_t common = 0;
  while (common < f.parts.size() && common < b.parts.size() &&
         same(f.parts[common], b.parts[common]))
    ++common;
  Parsed rel;
  for (std::size_t i = common; i < b.parts.size(); ++i) rel.parts.emplace_back("..");
  for (std::size_t i = common; i < f.parts.size(); ++i) rel.parts.push_back(f.parts[i]);
  return render(rel, style);
}

std::string relative_path(std::string_view file, std::string_view base) {
  return relative_path(file, base, native_style, current_folder());
}

// Changes only case and separators; "." and ".." and repeated separators stay, so two spellings of
// one file match only if both are already in absolute form.
std::string path_normal_form(std::string_view path, PathStyle style) {
  if (style != PathStyle::windows) return std::string(path);
  std::string out = lower_case(path);
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

std::string base_name(std::string_view path, PathStyle style) {
  // Cutting the drive first makes "D:x" yield "x" and a bare share yield "".
  std::string_view rest = path.substr(drive_length(path, style));
  std::size_t i = rest.size();
  while (i > 0 && !is_sep(rest[i - 1], style)) --i;
  return std::string(rest.substr(i));
}

std::string folder_of(std::string_view path, PathStyle style) {
  const std::size_t d = drive_length(path, style);
  std::string_view rest = path.substr(d);
  std::size_t i = rest.size();
  while (i > 0 && !is_sep(rest[i - 1], style)) --i;
  // Still ends in its separators. If it holds nothing else it is a root and stays; otherwise they
  // are trimmed, so "a\\b" gives "a".
  std::string_view head = rest.substr(0, i);
  std::size_t end = head.size();
  while (end > 0 && is_sep(head[end - 1], style)) --end;
  // A root keeps its separator.
  if (end > 0) head = head.substr(0, end);
  return std::string(path.substr(0, d)) + std::string(head);
}

std::string join_path(std::string_view head, std::string_view tail, PathStyle style) {
  const char sep = sep_of(style);
  const std::size_t hd = drive_length(head, style);
  const std::size_t td = drive_length(tail, style);
  std::string drive(head.substr(0, hd));
  std::string rest(head.substr(hd));
  std::string_view tail_drive = tail.substr(0, td);
  std::string_view tail_rest = tail.substr(td);
  if (!tail_rest.empty() && is_sep(tail_rest[0], style)) {
    // A rooted tail without a drive stays on the head's drive: "D:\a" with "\x" gives "D:\x".
    if (!tail_drive.empty() || drive.empty()) drive.assign(tail_drive);
    rest.assign(tail_rest);
  } else if (!tail_drive.empty() && tail_drive != drive &&
             lower_case(tail_drive) != lower_case(drive)) {
    // A tail on another drive replaces the head even when not rooted: "D:\a" with "E:x" gives
    // "E:x".
    drive.assign(tail_drive);
    rest.assign(tail_rest);
  } else {
    if (!tail_drive.empty()) drive.assign(tail_drive);
    // An empty remainder gets no separator, as one would turn a relative result into a rooted one:
    // "D:" with "x" stays "D:x". An empty tail leaves the head ending in a separator.
    if (!rest.empty() && !is_sep(rest.back(), style)) rest.push_back(sep);
    rest += tail_rest;
  }
  // A share needs a separator before a relative remainder; a bare drive ("D:x") does not.
  if (!rest.empty() && !is_sep(rest[0], style) && !drive.empty() && drive.back() != ':')
    return drive + sep + rest;
  return drive + rest;
}

bool is_absolute(std::string_view path, PathStyle style) {
  if (style == PathStyle::posix) return !path.empty() && path[0] == '/';
  const std::size_t d = drive_length(path, style);
  // A drive letter takes exactly two characters, so a longer drive part is a share.
  if (d > 2) return true;
  return d == 2 && path.size() > 2 && is_sep(path[2], style);
}

std::pair<std::string, std::string> split_ext(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // With no style parameter, both separators count here, and a dot in a folder name is never taken
  // for an extension.
  const std::size_t sep = name.find_last_of("/\\");
  if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep))
    return {std::string(name), {}};
  const std::size_t start = sep == std::string_view::npos ? 0 : sep + 1;
  // Looks for a character other than a dot before the last dot; "..b" has none and so has no
  // extension.
  for (std::size_t i = start; i < dot; ++i) {
    if (name[i] != '.') return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
  }
  return {std::string(name), {}};
}

bool windows_reserves_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.back() == '.' || name.back() == ' ') return true;
  for (const char c : name) {
    // Where char is signed, the bytes of non-ASCII UTF-8 are negative and would pass for control
    // characters without the cast.
    if (static_cast<unsigned char>(c) < 0x20) return true;
    if (std::string_view("<>:\"|?*").find(c) != std::string_view::npos) return true;
  }
  // A device name stands before the first dot, and blanks before that dot do not count.
  std::string_view device = name.substr(0, name.find('.'));
  while (!device.empty() && device.back() == ' ') device.remove_suffix(1);
  std::string upper(device);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL" || upper == "CONIN$" ||
      upper == "CONOUT$")
    return true;
  // Exactly one digit must follow, so "COM10" is no device.
  if (upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")))
    return upper[3] >= '0' && upper[3] <= '9';
  // COM and LPT with a superscript digit (¹ ² ³) are devices too.
  if (upper.size() == 5 && (upper.starts_with("COM") || upper.starts_with("LPT"))) {
    // Each superscript digit takes two bytes in UTF-8, hence the size of five; "COM10" gets here
    // too and matches none.
    const std::string_view digit = std::string_view(upper).substr(3);
    return digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3";
  }
  return false;
}

std::string lower_ext(std::string_view path, PathStyle style) {
  // base_name() also removes a drive, so "D:.x" is seen as ".x", which has no extension.
  return lower_case(split_ext(base_name(path, style)).second);
}

}  // namespace dedup
