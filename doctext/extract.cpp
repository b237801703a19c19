// The extractor chosen by the path's lower-cased extension.
#include "doctext/extract.h"

#include "common/path_forms.h"
#include "doctext/decode.h"
#include "doctext/docx.h"
#include "doctext/pdf_backends.h"

namespace dedup::doctext {

bool has_text_extension(const std::string& path) {
  const std::string ext = lower_ext(path);
  return ext == ".txt" || ext == ".docx" || ext == ".pdf";
}

std::optional<std::string> extract_text(const std::string& path) noexcept {
  try {
    const std::string ext = lower_ext(path);
    if (ext == ".txt") return extract_text_txt(path);
    if (ext == ".docx") return extract_text_docx(path);
    if (ext == ".pdf") return extract_text_pdf(path);
    return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> extract_text_of_bytes(const std::string& path,
                                                 std::string_view bytes) noexcept {
  try {
    const std::string ext = lower_ext(path);
    if (ext == ".txt") return decode_text_bytes(std::string(bytes)).text;
    if (ext == ".docx") return docx_text_from_zip_bytes(bytes);
    if (ext == ".pdf") return pdf_text(PdfInput{nullptr, bytes});
    return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace dedup::doctext
