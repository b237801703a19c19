// Document text: TXT, DOCX and PDF to UTF-8 text, or none. The extractors never throw, and any of
// them may run on several threads at once on different files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "doctext/text_sink.h"

namespace dedup::doctext {

/// Text of a plain-text file: strict UTF-8, else strict GBK, else Latin-1; CRLF and lone CR become
/// LF; a UTF-8 byte-order mark stays as U+FEFF. None only when the file cannot be read.
std::optional<std::string> extract_text_txt(const std::string& path) noexcept;

/// Text of a DOCX: the body's own paragraphs, one line each, then every row of the body's own
/// tables, cells joined by a tab. None for anything that is not a readable DOCX.
std::optional<std::string> extract_text_docx(const std::string& path) noexcept;

/// Text of a PDF: the primary extractor over the whole document (its text even when empty); the
/// page-wise fallback only when the primary cannot open or parse it. None when neither can.
std::optional<std::string> extract_text_pdf(const std::string& path) noexcept;

/// The extractor for the path's lower-cased extension (".txt", ".docx", ".pdf"); none for any
/// other extension, without opening the file.
std::optional<std::string> extract_text(const std::string& path) noexcept;

/// The text extract_text(path) gives, handed to `sink` piece by piece as it is produced, so that
/// it never stands in memory whole: a TXT block by block, a DOCX paragraph by paragraph, a PDF
/// page by page. The sink is restarted when an extractor starts over (another encoding, the
/// fallback reader). False for none; what the sink holds then is to be disregarded.
bool stream_text(const std::string& path, TextSink& sink) noexcept;
bool stream_text_pdf(const std::string& path, TextSink& sink) noexcept;

/// The text extract_text(path) gives when the file holds `bytes`, taken from them instead of read
/// again: for one who has just read a whole regular file (a PDF of at most 8 MiB, which
/// extract_text also parses in memory). None for any other extension.
std::optional<std::string> extract_text_of_bytes(const std::string& path,
                                                 std::string_view bytes) noexcept;
/// The same, handed to `sink` as stream_text hands it; false for none.
bool stream_text_of_bytes(const std::string& path, std::string_view bytes,
                          TextSink& sink) noexcept;

/// True when the lower-cased extension of the path names one of the three document types.
bool has_text_extension(const std::string& path);

}  // namespace dedup::doctext
