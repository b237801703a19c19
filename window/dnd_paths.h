// Dropped data to paths: parse_dnd_paths over the text list that the drag-and-drop extension gives.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dedup::window {

/// A drop while a run goes on changes nothing, as the locked buttons do.
inline constexpr const char* LINE_DROP_DURING_RUN = "⚠️ 正在处理，拖入的内容未被采用。";
/// Followed by the field's name, then by the dropped text: a folder field takes one folder.
inline constexpr const char* LINE_FOLDER_DROP_REFUSED = "⚠️ 只能拖入一个文件夹，未更改";

/// The paths of a drop, each cleaned with safe_unbraced_path and non-empty, in order.
/// Recognised forms: one path (optionally in braces or quotes); several braced paths separated by
/// blanks ("} {"); several paths on separate lines. Plain paths separated by single blanks stay
/// one path, and once the brace scan runs only braced items are taken.
/// Thread: any.
std::vector<std::string> parse_dnd_paths(std::string_view data);

/// Undoes a byte-wise percent decoding. tkdnd 2.6 on X11 turns every %XX of a file URI into the
/// character U+00XX, so a folder named 资料 arrives as "è", "µ", U+0084, ... When every character
/// of `data` lies below U+0100, some lie above U+007F, and their values as bytes form valid UTF-8,
/// returns that UTF-8 text; otherwise returns `data` unchanged (so "café" stays "café").
/// Thread: any.
std::string repair_byte_wise_unquote(std::string_view data);

}  // namespace dedup::window
