// Fuzz target: a PDF as bytes, through both readers (the second reads every input, not only those
// the first refuses).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "doctext/pdf_backends.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dedup::doctext;
  const PdfInput input{nullptr, std::string_view(reinterpret_cast<const char*>(data), size)};
  (void)pdf_text_poppler(input);
  (void)pdf_text_mupdf(input);
  return 0;
}
