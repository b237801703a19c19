// PDF builders for tests and benchmarks: small well-formed PDFs of Helvetica text, and hostile ones
// (a deflated stream of countless characters, a cross-reference chain that loops, objects nested
// thousands deep), all made at run time so that no large file is kept in the repository.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dedup::testing {

/// A PDF file of `objects` as objects 1, 2, ... (their text between "N 0 obj" and "endobj"), with
/// a correct cross-reference table; object 1 is the catalogue.
std::string pdf_file(const std::vector<std::string>& objects);

/// The objects of a stream: its dictionary entries besides /Length (e.g. "/Filter/FlateDecode"),
/// then its bytes.
std::string pdf_stream(std::string_view entries, std::string_view bytes);

/// `bytes` compressed with zlib, as /FlateDecode reads them.
std::string deflated(std::string_view bytes);

/// `head`, then `unit` `count` times, then `tail`, compressed a block at a time, so that a stream of
/// a gigabyte is never held uncompressed: in zlib's format, or as raw deflate data (`raw`), as a
/// zip member holds it. Throws: std::runtime_error.
std::string deflated_repeat(std::string_view head, std::string_view unit, std::size_t count,
                            std::string_view tail, bool raw = false);

/// A PDF whose pages each show one line of text in Helvetica (base 14, nothing embedded): one
/// page per entry of `page_texts`, each character drawn as one glyph.
std::string text_pdf(const std::vector<std::string>& page_texts);

/// A flate bomb: `pages` pages, each a deflated content stream that draws `glyphs_per_page`
/// characters with one "(x) Tj" each, all inside one text object, and then `last_text`. The stream
/// is deflated while it is written, so a bomb of a billion characters takes a few MB to build and
/// to hold.
std::string flate_bomb_pdf(std::size_t glyphs_per_page, std::size_t pages = 1,
                           std::string_view last_text = {});

/// A flate bomb of one string: one page whose deflated content stream shows one string of
/// `string_bytes` bytes with one Tj.
std::string long_string_bomb_pdf(std::size_t string_bytes);

/// A flate bomb without text: one page whose deflated content stream holds `operators` path
/// operators that draw nothing ("0 0 m").
std::string operator_bomb_pdf(std::size_t operators);

/// A PDF whose cross-reference sections point back to one another (/Prev) and whose page tree
/// holds itself among its kids.
std::string xref_loop_pdf();

/// A PDF whose one page's resources hold an array nested `depth` deep and a dictionary nested
/// `depth` deep, and whose content stream shows text from inside as many nested arrays.
std::string deep_nesting_pdf(std::size_t depth);

}  // namespace dedup::testing
