// UTF-8 text to UTF-16 and back: the form of every name and path at the Windows seam.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dedup {

/// UTF-16 of UTF-8 text; none when the bytes are not UTF-8. A lone surrogate written in its
/// three-byte form (as utf8_of writes one) becomes that code unit again.
std::optional<std::u16string> utf16_of(std::string_view utf8);

/// UTF-8 of UTF-16 text. Windows names may hold a lone surrogate, which no UTF-8 can carry: it is
/// written in its three-byte form (as WTF-8 does), so that such a name converts back to itself.
std::string utf8_of(std::u16string_view utf16);

}  // namespace dedup
