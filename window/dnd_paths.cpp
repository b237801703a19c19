// Dropped data to paths: the brace scan, the line split and the single-path case.
#include "window/dnd_paths.h"

#include "common/text_forms.h"
#include "window/inputs.h"

namespace dedup::window {
namespace {

bool is_line_end(char c) { return c == '\n' || c == '\r'; }

// Pieces between runs of line ends, stripped; each non-empty piece is cleaned and kept when the
// cleaning leaves something.
std::vector<std::string> _paths_of_lines(std::string_view text) {
  std::vector<std::string> paths;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = pos;
    while (end < text.size() && !is_line_end(text[end])) ++end;
    std::string piece = strip_white_space(text.substr(pos, end - pos));
    if (!piece.empty()) {
      std::string path = safe_unbraced_path(piece);
      if (!path.empty()) paths.push_back(std::move(path));
    }
    pos = end;
    while (pos < text.size() && is_line_end(text[pos])) ++pos;
  }
  return paths;
}

// Braced items only: "{" opens a new item (dropping one in progress), "}" closes it; text outside
// braces and an item never closed are ignored. Braces are ASCII, so a byte scan is UTF-8 safe.
std::vector<std::string> _braced_items(std::string_view text) {
  std::vector<std::string> items;
  bool open = false;
  std::string token;
  for (char c : text) {
    if (c == '{') {
      open = true;
      token.clear();
    } else if (c == '}') {
      if (open) {
        std::string item = strip_white_space(token);
        if (!item.empty()) items.push_back(std::move(item));
      }
      open = false;
      token.clear();
    } else if (open) {
      token.push_back(c);
    }
  }
  return items;
}

// Strict UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool _is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    std::size_t len = 0;
    char32_t cp = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      cp = b & 0x07;
    } else {
      return false;
    }
    if (i + len > bytes.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto c = static_cast<unsigned char>(bytes[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += len;
  }
  return true;
}

}  // namespace

std::string repair_byte_wise_unquote(std::string_view data) {
  std::string bytes;
  bytes.reserve(data.size());
  bool high = false;
  std::size_t pos = 0;
  while (pos < data.size()) {
    const char32_t c = next_code_point(data, pos);
    if (c > 0xFF) return std::string(data);
    high = high || c > 0x7F;
    bytes.push_back(static_cast<char>(c));
  }
  if (!high || !_is_valid_utf8(bytes)) return std::string(data);
  return bytes;
}

std::vector<std::string> parse_dnd_paths(std::string_view data) {
  if (data.empty()) return {};
  const std::string text = strip_white_space(data);
  const bool braced_list = text.find("} {") != std::string::npos;
  const bool multi_line = text.find_first_of("\r\n") != std::string::npos;

  if (!braced_list && !multi_line) {
    std::string path = safe_unbraced_path(text);
    if (path.empty()) return {};
    return {std::move(path)};
  }
  if (braced_list || (text.starts_with('{') && text.ends_with('}'))) {
    std::vector<std::string> items = _braced_items(text);
    if (items.empty()) return _paths_of_lines(text);
    return items;
  }
  return _paths_of_lines(text);
}

}  // namespace dedup::window
