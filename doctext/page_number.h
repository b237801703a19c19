// Page numbers as a page's header or footer shows them ("3", "第 3 页", "Page 3 of 10", "— 3 —"):
// the one text that differs from page to page by its place alone, and so tells no documents apart.
#pragma once

#include <string_view>

namespace dedup::doctext {

/// True for digits with at most a few words around them, as a footer or header shows a page
/// number; never for a sentence's end (a full stop, or five digits in a row).
bool looks_like_page_number(std::string_view text);

}  // namespace dedup::doctext
