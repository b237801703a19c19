// Fuzz target: the document part of a DOCX as XML text (reading and text assembly). The first byte
// picks a block size; the part read in blocks of that size must give what it gives read at once.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "doctext/decode.h"
#include "doctext/docx.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dedup::doctext;
  if (size == 0) return 0;
  const std::size_t block = data[0] % 16 + 1;
  const std::string_view xml(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto text = docx_text_from_document_xml(xml);
  if (text && !is_strict_utf8(*text)) __builtin_trap();
  if (docx_text_from_document_xml(xml, block) != text) __builtin_trap();
  return 0;
}
