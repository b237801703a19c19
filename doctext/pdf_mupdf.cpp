// Whole-document PDF text through MuPDF: the characters each page draws, assembled into
// paragraphs. A small C island: MuPDF signals errors with fz_try/fz_catch (setjmp/longjmp), so
// inside those blocks, and in the device callbacks MuPDF calls from them, there are only C types,
// locals changed in a try block are volatile, and nothing returns or jumps out of a try block.
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>

#include "doctext/pdf_backends.h"
#include "doctext/pdf_layout.h"

namespace dedup::doctext {
namespace {

void ignore_mupdf_message(void* /*user*/, const char* /*message*/) {}

// pdf_document begins with its fz_document, as in MuPDF's own casts; null stays null.
fz_document* as_document(pdf_document* doc) { return reinterpret_cast<fz_document*>(doc); }

struct ContextDropper {
  void operator()(fz_context* ctx) const noexcept { fz_drop_context(ctx); }
};

// Opens the document and answers its page count, or null when it cannot be opened or needs a
// password. The caller drops the document (and the stream, which may be null).
pdf_document* open_document(fz_context* ctx, const char* path, const unsigned char* data,
                            std::size_t size, fz_stream** stream_out, int* pages_out) {
  fz_stream* volatile stream = nullptr;
  pdf_document* volatile doc = nullptr;
  volatile int pages = 0;
  fz_try(ctx) {
    if (path != nullptr) {
      doc = pdf_open_document(ctx, path);
    } else {
      stream = fz_open_memory(ctx, data, size);
      doc = pdf_open_document_with_stream(ctx, stream);
    }
    if (fz_needs_password(ctx, as_document(doc)))
      fz_throw(ctx, FZ_ERROR_GENERIC, "needs a password");
    // Every page is an object of its own, so a page count beyond the number of objects is a lie
    // of a damaged page tree; walking it would take ages on pages that all fail.
    pages = std::min(fz_count_pages(ctx, as_document(doc)), pdf_xref_len(ctx, doc));
  }
  fz_catch(ctx) {
    fz_drop_document(ctx, as_document(doc));
    doc = nullptr;
  }
  *stream_out = stream;
  *pages_out = pages;
  return doc;
}

// A device that keeps only the characters the page draws, where it draws them: MuPDF's
// structured text would also bound every character and gather them into lines and blocks, work
// the assembler does its own way, and that took as long as reading the page itself.
struct GlyphDevice {
  fz_device super;  // first, as MuPDF's derived devices begin with it
  PdfPageGlyphs* out;
  int failed;  // a character could not be kept; the page then counts as unreadable
  // The advances of the first 256 glyphs of the font last drawn: MuPDF asks FreeType anew for
  // every character, and most text draws few glyphs of one font at a time.
  fz_font* advance_font;
  int advance_wmode;
  unsigned char advance_known[256];
  float advance[256];
};

// The advance of glyph `gid` of the span's font, in text space.
float glyph_advance(fz_context* ctx, GlyphDevice* dev, const fz_text_span* span, int gid) {
  if (gid < 0) return 0;
  if (gid >= 256) return fz_advance_glyph(ctx, span->font, gid, span->wmode);
  if (dev->advance_font != span->font || dev->advance_wmode != static_cast<int>(span->wmode)) {
    dev->advance_font = span->font;
    dev->advance_wmode = static_cast<int>(span->wmode);
    std::memset(dev->advance_known, 0, sizeof dev->advance_known);
  }
  if (!dev->advance_known[gid]) {
    dev->advance[gid] = fz_advance_glyph(ctx, span->font, gid, span->wmode);
    dev->advance_known[gid] = 1;
  }
  return dev->advance[gid];
}

// Ligatures a font may report as one character; the document's text holds their letters.
const char32_t* ligature_letters(char32_t c) {
  switch (c) {
    case 0xFB00: return U"ff";
    case 0xFB01: return U"fi";
    case 0xFB02: return U"fl";
    case 0xFB03: return U"ffi";
    case 0xFB04: return U"ffl";
    case 0xFB05:
    case 0xFB06: return U"st";
    default: return nullptr;
  }
}

void keep_glyph(GlyphDevice* dev, const PdfGlyph& g) noexcept {
  try {
    if (const char32_t* letters = ligature_letters(g.code)) {
      // The letters share the ligature's width, so that nothing seems to stand between them.
      std::size_t count = std::char_traits<char32_t>::length(letters);
      const float step = (g.x1 - g.x0) / static_cast<float>(count);
      for (std::size_t k = 0; k < count; ++k) {
        PdfGlyph part = g;
        part.code = letters[k];
        part.x0 = g.x0 + step * static_cast<float>(k);
        part.x1 = part.x0 + step;
        dev->out->glyphs.push_back(part);
      }
      return;
    }
    dev->out->glyphs.push_back(g);
  } catch (const std::exception&) {
    dev->failed = 1;
  }
}

// Called by MuPDF inside its own fz_try: only C types live here, so that an error MuPDF throws
// from fz_advance_glyph jumps over no destructor. A character drawn upright, left to right, is put
// at its origin with its advance as its width; any other keeps its place in the drawing order on
// the baseline of its span's first character.
void collect_text(fz_context* ctx, fz_device* device, const fz_text* text, fz_matrix ctm) {
  GlyphDevice* dev = reinterpret_cast<GlyphDevice*>(device);
  if (dev->failed) return;
  for (const fz_text_span* span = text->head; span != nullptr; span = span->next) {
    fz_matrix trm = span->trm;
    float pen = 0;
    float span_baseline = 0;
    for (int i = 0; i < span->len; ++i) {
      const fz_text_item& item = span->items[i];
      trm.e = item.x;
      trm.f = item.y;
      const fz_matrix m = fz_concat(trm, ctm);
      PdfGlyph g;
      g.code = item.ucs >= 0 ? static_cast<char32_t>(item.ucs) : char32_t{0xFFFD};
      g.size = fz_matrix_expansion(m);
      const float advance = glyph_advance(ctx, dev, span, item.gid);
      const bool upright = span->wmode == 0 && m.a > 0 && std::fabs(m.b) <= 0.01F * m.a;
      if (i == 0) {
        pen = m.e;
        span_baseline = m.f;
      }
      if (upright) {
        g.x0 = m.e;
        g.x1 = m.e + advance * m.a;
        g.baseline = m.f;
      } else {
        g.x0 = pen;
        g.x1 = pen + g.size;
        g.baseline = span_baseline;
        pen = g.x1;
      }
      keep_glyph(dev, g);
    }
  }
}

void fill_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm,
               fz_colorspace* /*colorspace*/, const float* /*color*/, float /*alpha*/,
               fz_color_params /*params*/) {
  collect_text(ctx, dev, text, ctm);
}
void stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text,
                 const fz_stroke_state* /*stroke*/, fz_matrix ctm, fz_colorspace* /*colorspace*/,
                 const float* /*color*/, float /*alpha*/, fz_color_params /*params*/) {
  collect_text(ctx, dev, text, ctm);
}
void clip_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm,
               fz_rect /*scissor*/) {
  collect_text(ctx, dev, text, ctm);
}
void clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text,
                      const fz_stroke_state* /*stroke*/, fz_matrix ctm, fz_rect /*scissor*/) {
  collect_text(ctx, dev, text, ctm);
}
// Invisible text too: the text layer laid over a scanned page.
void ignore_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm) {
  collect_text(ctx, dev, text, ctm);
}

// The characters of page `index` into `out`, in drawing order; false when the page fails.
bool page_glyphs(fz_context* ctx, fz_document* doc, int index, PdfPageGlyphs& out) {
  out.glyphs.clear();
  out.height = 0;
  fz_page* volatile page = nullptr;
  GlyphDevice* volatile dev = nullptr;
  volatile int ok = 0;
  fz_try(ctx) {
    page = fz_load_page(ctx, doc, index);
    const fz_rect bounds = fz_bound_page(ctx, page);
    out.height = bounds.y1 - bounds.y0;
    dev = fz_new_derived_device(ctx, GlyphDevice);
    dev->out = &out;
    dev->super.fill_text = fill_text;
    dev->super.stroke_text = stroke_text;
    dev->super.clip_text = clip_text;
    dev->super.clip_stroke_text = clip_stroke_text;
    dev->super.ignore_text = ignore_text;
    fz_run_page(ctx, page, &dev->super, fz_identity, nullptr);
    fz_close_device(ctx, &dev->super);
    ok = !dev->failed;
  }
  fz_always(ctx) {
    fz_drop_device(ctx, dev == nullptr ? nullptr : &dev->super);
    fz_drop_page(ctx, page);
  }
  fz_catch(ctx) { ok = 0; }
  return ok != 0;
}

/// This thread's MuPDF context, made on first use and kept for the thread's life. Contexts made
/// apart share nothing, so threads extract at once without MuPDF's locking callbacks; kept, a
/// context keeps the fonts it has built (the standard fonts most of all), which rebuilding for
/// every document took as long as reading a typical small PDF. Its store of resources is capped.
fz_context* thread_context() {
  constexpr std::size_t kStoreBytes = std::size_t{32} << 20;
  thread_local const std::unique_ptr<fz_context, ContextDropper> ctx = [] {
    std::unique_ptr<fz_context, ContextDropper> made(fz_new_context(nullptr, nullptr, kStoreBytes));
    if (made) {
      fz_set_warning_callback(made.get(), ignore_mupdf_message, nullptr);
      fz_set_error_callback(made.get(), ignore_mupdf_message, nullptr);
    }
    return made;
  }();
  return ctx.get();
}

}  // namespace

bool has_page_wise_reader() noexcept { return true; }

bool pdf_text_mupdf(const PdfInput& input, TextSink& sink) noexcept {
  try {
    fz_context* const ctx = thread_context();
    if (ctx == nullptr) return false;
    fz_stream* stream = nullptr;
    int pages = 0;
    pdf_document* doc = open_document(
        ctx, input.path != nullptr ? input.path->c_str() : nullptr,
        reinterpret_cast<const unsigned char*>(input.bytes.data()), input.bytes.size(), &stream,
        &pages);
    const auto close = [&] {
      fz_drop_document(ctx, as_document(doc));
      fz_drop_stream(ctx, stream);
    };
    if (doc == nullptr) {
      close();
      return false;
    }
    bool readable = false;
    try {
      PdfTextAssembler assembler(sink);
      PdfPageGlyphs glyphs;
      for (int i = 0; i < pages; ++i) {
        // A page that fails counts as an empty page.
        if (page_glyphs(ctx, as_document(doc), i, glyphs)) {
          readable = true;
        } else {
          glyphs.glyphs.clear();
        }
        assembler.add_page(glyphs);
      }
      assembler.finish();
    } catch (const std::exception&) {
      readable = false;
    }
    close();
    // A damaged file that MuPDF's repair turns into a shell without one readable page is one it
    // could not read.
    return readable;
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<std::string> pdf_text_mupdf(const PdfInput& input) noexcept {
  try {
    StringSink sink;
    if (!pdf_text_mupdf(input, sink)) return std::nullopt;
    return std::move(sink.text());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace dedup::doctext
