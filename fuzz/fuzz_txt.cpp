// Fuzz target: TXT decoding. Whatever the bytes, the text is well-formed UTF-8 without a carriage
// return, and Latin-1 is chosen only when neither strict decoder accepts the bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "doctext/decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dedup::doctext;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  const DecodedText decoded = decode_text_bytes(bytes);
  if (!is_strict_utf8(decoded.text)) __builtin_trap();
  if (decoded.text.find('\r') != std::string::npos) __builtin_trap();
  const bool utf8 = is_strict_utf8(bytes);
  if ((decoded.encoding == TextEncoding::utf8) != utf8) __builtin_trap();
  if (decoded.encoding == TextEncoding::latin1 && decode_gbk(bytes).has_value()) __builtin_trap();
  return 0;
}
