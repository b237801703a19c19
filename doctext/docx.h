// DOCX reading below the path level: from the bytes of a zip archive or from the text of the
// document part. Used by extract_text_docx, extract_text_of_bytes and the fuzz targets.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "doctext/text_sink.h"

namespace dedup::doctext {

/// Most bytes of the document part that are ever inflated; a larger part answers none.
inline constexpr std::size_t kMaxDocumentPartBytes = std::size_t{256} << 20;

/// The DOCX text of a file, handed to `sink` as it is assembled: the body's paragraphs as they
/// come, then its tables' rows (kept meanwhile up to a few MiB; beyond that the document part is
/// read a second time for them). False for anything that is not a readable DOCX; the sink then
/// holds a part to disregard. Thread: any.
bool stream_text_docx(const std::string& path, TextSink& sink) noexcept;

/// The DOCX text of a zip archive held in memory; none when its document part would inflate
/// beyond `max_part_bytes`. Thread: any.
bool docx_text_from_zip_bytes(std::string_view bytes, TextSink& sink,
                              std::size_t max_part_bytes = kMaxDocumentPartBytes) noexcept;
std::optional<std::string> docx_text_from_zip_bytes(
    std::string_view bytes, std::size_t max_part_bytes = kMaxDocumentPartBytes) noexcept;

/// Bytes inflated and read at a time.
inline constexpr std::size_t kDocxReadBlock = std::size_t{64} << 10;

/// The DOCX text of a document part ("word/document.xml"), read in blocks of `block_bytes` as if
/// they came from the archive one after another (0: all at once). Thread: any.
bool docx_text_from_document_xml(std::string_view xml, std::size_t block_bytes,
                                 TextSink& sink) noexcept;
std::optional<std::string> docx_text_from_document_xml(std::string_view xml,
                                                       std::size_t block_bytes = 0) noexcept;

}  // namespace dedup::doctext
