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

}  // namespace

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
