// Whole-document PDF text through Poppler: the characters each page draws, where it draws them,
// assembled into paragraphs (see PdfTextAssembler). Poppler's C++ front end hands out words
// without their baselines or the spaces drawn between them, so the pages are drawn on an output
// device of our own, which keeps each character and nothing else.
#include <GlobalParams.h>
#include <Error.h>
#include <GfxFont.h>
#include <GfxState.h>
#include <OutputDev.h>
#include <PDFDoc.h>
#include <Page.h>
#include <Stream.h>

#include <cmath>
#include <algorithm>
#include <cstddef>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "doctext/pdf_backends.h"
#include "doctext/pdf_content_scan.h"
#include "doctext/pdf_layout.h"

namespace dedup::doctext {
namespace {

void ignore_poppler_message(ErrorCategory /*category*/, Goffset /*pos*/, const char* /*msg*/) {}

/// Sets Poppler up once for the whole program: silent, with its shared tables (character names,
/// font metrics, encodings) built once rather than for each document, which took twice as long as
/// reading a typical small PDF. They are never freed, so no thread still extracting at exit can
/// outlive them.
bool set_up_poppler() {
  static const bool ready = [] {
    setErrorCallback(ignore_poppler_message);
    if (!globalParams) globalParams = std::make_unique<GlobalParams>();
    return globalParams != nullptr;
  }();
  return ready;
}

// Ligatures a font may report as one character; the document's text holds their letters.
bool is_ligature(Unicode c) { return c >= 0xFB00 && c <= 0xFB06; }
const char32_t* ligature_letters(Unicode c) {
  switch (c) {
    case 0xFB00: return U"ff";
    case 0xFB01: return U"fi";
    case 0xFB02: return U"fl";
    case 0xFB03: return U"ffi";
    case 0xFB04: return U"ffl";
    default: return U"st";
  }
}

/// Poppler weighs its work as one unit an operator and ten a byte of every string shown, and asks
/// its abort check after an operator once more than ten units have passed since the last check:
/// the operators run are at least eleven units a check, less ten a byte shown.
constexpr std::size_t kUnitsPerCheck = 11;
constexpr std::size_t kUnitsPerShownByte = 10;

/// The operators a page (or the document) ran, from Poppler's checks and the bytes it showed.
struct OperatorTally {
  std::size_t checks = 0;
  std::size_t shown_bytes = 0;
  std::size_t operators() const {
    const std::size_t units = checks * kUnitsPerCheck;
    const std::size_t text = shown_bytes * kUnitsPerShownByte;
    return units > text ? units - text : 0;
  }
};

/// Keeps the characters a page draws, each at its origin, with its advance as its width: no
/// images, no shapes, no Type 3 glyph procedures, which text needs none of. Counts them, and the
/// operators Poppler interprets, against the caps; once over, it keeps no more and asks Poppler to
/// stop interpreting the page.
class GlyphOutputDev final : public OutputDev {
 public:
  GlyphOutputDev(PdfPageGlyphs& out, const PdfTextCaps& caps) : out_(out), caps_(caps) {}

  bool upsideDown() override { return true; }
  bool useDrawChar() override { return true; }
  bool interpretType3Chars() override { return false; }
  bool needNonText() override { return false; }

  void startPage(int /*page*/, GfxState* state, XRef* /*xref*/) override {
    page_glyphs_ = 0;
    page_operators_ = OperatorTally{};
    out_.glyphs.clear();
    out_.height = state != nullptr ? static_cast<float>(state->getPageHeight()) : 0.0F;
  }

  void beginString(GfxState* /*state*/, const GooString* s) override {
    const auto bytes = static_cast<std::size_t>(s != nullptr ? s->getLength() : 0);
    page_operators_.shown_bytes += bytes;
    document_operators_.shown_bytes += bytes;
  }

  // x, y: the character's origin in user space; dx, dy: how far the pen moves, which counts the
  // character and word spacing besides the glyph's own advance.
  void drawChar(GfxState* state, double x, double y, double dx, double dy, double /*originX*/,
                double /*originY*/, CharCode /*code*/, int nBytes, const Unicode* u,
                int uLen) override {
    if (failed_ || over_cap_) return;
    ++page_glyphs_;
    ++document_glyphs_;
    if (page_glyphs_ > caps_.page_glyphs || document_glyphs_ > caps_.document_glyphs) {
      over_cap_ = true;
      return;
    }
    try {
      double m11 = 0, m12 = 0, m21 = 0, m22 = 0;
      state->getFontTransMat(&m11, &m12, &m21, &m22);
      double ox = 0, oy = 0;
      state->transform(x, y, &ox, &oy);
      // The glyph's own advance: the pen's move less the spacing the text state adds to it.
      double spacing = state->getCharSpace();
      if (nBytes == 1 && uLen == 1 && u[0] == ' ') spacing += state->getWordSpace();
      spacing *= state->getHorizScaling();
      const double* tm = state->getTextMat();
      double ax = 0, ay = 0;
      state->transformDelta(dx - tm[0] * spacing, dy - tm[1] * spacing, &ax, &ay);

      PdfGlyph g;
      g.size = static_cast<float>(state->getTransformedFontSize());
      const bool upright =
          state->getFont() != nullptr && !state->getFont()->getWMode() && m11 > 0 &&
          std::fabs(m12) <= 0.01 * m11;
      if (upright) {
        g.x0 = static_cast<float>(ox);
        g.x1 = static_cast<float>(ox + ax);
        g.baseline = static_cast<float>(oy);
      } else {
        // Rotated or vertical text keeps its drawing order on the baseline of the run it starts.
        if (!in_turned_run_) {
          pen_ = static_cast<float>(ox);
          turned_baseline_ = static_cast<float>(oy);
        }
        g.x0 = pen_;
        g.x1 = pen_ + g.size;
        g.baseline = turned_baseline_;
        pen_ = g.x1;
      }
      in_turned_run_ = !upright;
      keep(g, uLen > 0 ? u : nullptr, uLen);
    } catch (const std::exception&) {
      failed_ = true;
    }
  }

  bool failed() const { return failed_; }
  bool over_cap() const { return over_cap_; }
  /// What the document may still draw: characters, and operators.
  std::size_t glyphs_left() const {
    return caps_.document_glyphs - std::min(caps_.document_glyphs, document_glyphs_);
  }
  std::size_t operators_left() const {
    return caps_.document_operators -
           std::min(caps_.document_operators, document_operators_.operators());
  }

  /// Poppler's abort check, asked every few operators while it interprets a page (its forms
  /// included): nothing more on the page matters once a character could not be kept or the caps
  /// are passed.
  static bool page_settled(void* device) {
    auto* self = static_cast<GlyphOutputDev*>(device);
    ++self->page_operators_.checks;
    ++self->document_operators_.checks;
    if (self->page_operators_.operators() > self->caps_.page_operators ||
        self->document_operators_.operators() > self->caps_.document_operators) {
      self->over_cap_ = true;
    }
    return self->failed_ || self->over_cap_;
  }

 private:
  void keep(PdfGlyph g, const Unicode* u, int uLen) {
    if (u == nullptr) {
      g.code = 0xFFFD;
      out_.glyphs.push_back(g);
      return;
    }
    // A character that stands for several (a ligature, or letters a font maps to one glyph)
    // shares its width among them, so that nothing seems to stand between them.
    std::u32string letters;
    for (int k = 0; k < uLen; ++k) {
      if (is_ligature(u[k])) {
        letters += ligature_letters(u[k]);
      } else {
        letters += static_cast<char32_t>(u[k]);
      }
    }
    const float step = (g.x1 - g.x0) / static_cast<float>(letters.size());
    for (std::size_t k = 0; k < letters.size(); ++k) {
      PdfGlyph part = g;
      part.code = letters[k];
      part.x0 = g.x0 + step * static_cast<float>(k);
      part.x1 = part.x0 + step;
      out_.glyphs.push_back(part);
    }
  }

  PdfPageGlyphs& out_;
  const PdfTextCaps caps_;
  std::size_t page_glyphs_ = 0;
  std::size_t document_glyphs_ = 0;
  OperatorTally page_operators_;
  OperatorTally document_operators_;
  bool failed_ = false;
  bool over_cap_ = false;
  bool in_turned_run_ = false;
  float pen_ = 0;
  float turned_baseline_ = 0;
};

/// Whether a page's content streams, counted before the page is drawn, stay within what the page
/// may still do: Poppler reads a string whole before it draws a character of it, so a string of a
/// gigabyte would be held before the count of characters could stop it.
bool content_within(Page& page, std::size_t operator_limit, std::size_t string_limit) {
  PdfContentScan scan;
  const auto within = [&] {
    return scan.operators() <= operator_limit && scan.string_bytes() <= string_limit;
  };
  std::vector<unsigned char> block(std::size_t{1} << 16);
  const auto scan_stream = [&](Object& part) {
    if (!part.isStream()) return;
    Stream* stream = part.getStream();
    stream->reset();
    int got = 0;
    while (within() && (got = stream->doGetChars(static_cast<int>(block.size()), block.data())) > 0) {
      scan.feed(std::string_view(reinterpret_cast<const char*>(block.data()),
                                 static_cast<std::size_t>(got)));
    }
    stream->close();
    scan.finish();
  };
  Object contents = page.getContents();
  if (contents.isArray()) {
    for (int k = 0; k < contents.arrayGetLength() && within(); ++k) {
      Object part = contents.arrayGet(k);
      scan_stream(part);
    }
  } else {
    scan_stream(contents);
  }
  return within();
}

std::unique_ptr<PDFDoc> open_document(const PdfInput& input) {
  if (input.path != nullptr) {
    return std::make_unique<PDFDoc>(std::make_unique<GooString>(*input.path));
  }
  // The stream only borrows the bytes, which outlive the document.
  auto* stream = new MemStream(input.bytes.data(), 0, static_cast<Goffset>(input.bytes.size()),
                               Object(objNull));
  return std::make_unique<PDFDoc>(stream);
}

}  // namespace

bool poppler_tables_held() noexcept {
  try {
    return set_up_poppler();
  } catch (const std::exception&) {
    return false;
  }
}

PdfRead pdf_text_poppler(const PdfInput& input, TextSink& sink, const PdfTextCaps& caps) noexcept {
  try {
    if (!set_up_poppler()) return PdfRead::unreadable;
    const std::unique_ptr<PDFDoc> doc = open_document(input);
    // A document that would need a password is never asked for one.
    if (!doc || !doc->isOk()) return PdfRead::unreadable;
    const int pages = doc->getNumPages();
    // A PDF has at least one page; this one did not parse.
    if (pages <= 0) return PdfRead::unreadable;
    // A page Poppler cannot build (a broken or looping page tree) means it could not parse the
    // document; the page-wise reader then decides page by page. Every page is built before any is
    // drawn, so that no page is drawn in vain, nor a flate bomb before the page that fails.
    for (int i = 1; i <= pages; ++i) {
      if (doc->getPage(i) == nullptr) return PdfRead::unreadable;
    }
    PdfTextAssembler assembler(sink);
    PdfPageGlyphs glyphs;
    GlyphOutputDev device(glyphs, caps);
    for (int i = 1; i <= pages; ++i) {
      // A character takes one string byte or two.
      const std::size_t glyph_limit = std::min(caps.page_glyphs, device.glyphs_left());
      const std::size_t string_limit = glyph_limit > SIZE_MAX / 2 ? glyph_limit : 2 * glyph_limit;
      if (!content_within(*doc->getPage(i),
                          std::min(caps.page_operators, device.operators_left()), string_limit)) {
        return PdfRead::over_cap;
      }
      glyphs.glyphs.clear();
      glyphs.height = 0;
      doc->displayPage(&device, i, 72, 72, 0, false, true, false, &GlyphOutputDev::page_settled,
                       &device);
      if (device.over_cap()) return PdfRead::over_cap;
      if (device.failed()) return PdfRead::unreadable;
      assembler.add_page(glyphs);
    }
    assembler.finish();
    return PdfRead::text;
  } catch (const std::exception&) {
    return PdfRead::unreadable;
  }
}

std::optional<std::string> pdf_text_poppler(const PdfInput& input,
                                            const PdfTextCaps& caps) noexcept {
  try {
    StringSink sink;
    if (pdf_text_poppler(input, sink, caps) != PdfRead::text) return std::nullopt;
    return std::move(sink.text());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace dedup::doctext
