// Dropped data to paths: parse_dnd_paths over the text list that the drag-and-drop extension gives.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dedup::window {

/// The paths of a drop, each cleaned with safe_unbraced_path and non-empty, in order.
/// Recognised forms: one path (optionally in braces or quotes); several braced paths separated by
/// blanks ("} {"); several paths on separate lines. Plain paths separated by single blanks stay
/// one path, and once the brace scan runs only braced items are taken.
/// Thread: any.
std::vector<std::string> parse_dnd_paths(std::string_view data);

}  // namespace dedup::window
