// Fuzz target: the document part of a DOCX as XML text (parsing and text assembly).
#include <cstddef>
#include <cstdint>
#include <string>

#include "doctext/decode.h"
#include "doctext/docx.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dedup::doctext;
  std::string xml(reinterpret_cast<const char*>(data), size);
  const auto text = docx_text_from_document_xml(xml);
  if (text && !is_strict_utf8(*text)) __builtin_trap();
  return 0;
}
