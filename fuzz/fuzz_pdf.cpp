// Fuzz target: a PDF as bytes, through both readers (the second reads every input, not only those
// the first refuses); every text either gives is well-formed UTF-8.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "doctext/decode.h"
#include "doctext/pdf_backends.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dedup::doctext;
  const PdfInput input{nullptr, std::string_view(reinterpret_cast<const char*>(data), size)};
  // Whatever a font maps its glyphs to (a surrogate, a value beyond U+10FFFF), the text is UTF-8.
  for (const auto& text : {pdf_text_poppler(input), pdf_text_mupdf(input)}) {
    if (text && !is_strict_utf8(*text)) __builtin_trap();
  }
  return 0;
}
