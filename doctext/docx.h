// DOCX reading below the path level: from the bytes of a zip archive or from the text of the
// document part. Used by extract_text_docx and by the fuzz targets.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dedup::doctext {

/// Most bytes of the document part that are ever inflated; a larger part answers none.
inline constexpr std::size_t kMaxDocumentPartBytes = std::size_t{256} << 20;

/// The DOCX text of a zip archive held in memory. Thread: any.
std::optional<std::string> docx_text_from_zip_bytes(std::string_view bytes) noexcept;

/// The DOCX text of a document part ("word/document.xml"); the buffer is parsed in place.
/// Thread: any.
std::optional<std::string> docx_text_from_document_xml(std::string& xml) noexcept;

}  // namespace dedup::doctext
