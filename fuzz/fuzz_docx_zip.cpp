// Fuzz target: a DOCX package as bytes (zip reading, the inflate cap, then the document part).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "doctext/decode.h"
#include "doctext/docx.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dedup::doctext;
  const auto text =
      docx_text_from_zip_bytes(std::string_view(reinterpret_cast<const char*>(data), size));
  if (text && !is_strict_utf8(*text)) __builtin_trap();
  return 0;
}
