// Digests of texts that come in pieces: the same digests as of the whole text, wherever the text
// is cut, a CRLF, a character or a run of blanks cut in two included.
#include "engine/text_digests.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/md5.h"
#include "common/text_forms.h"

namespace dedup::engine {
namespace {

/// The text rule's normalisation done the plain way, on the whole text: line ends, then each
/// line's trailing white space, then blank lines at both ends, then white space at both ends.
std::optional<std::string> normalized_whole(std::string text) {
  std::string lf;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      lf.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      lf.push_back(text[i]);
    }
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = lf.find('\n', start);
    lines.push_back(rstrip_white_space(std::string_view(lf).substr(start, end - start)));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  while (!lines.empty() && lines.front().empty()) lines.erase(lines.begin());
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) joined += (i ? "\n" : "") + lines[i];
  joined = strip_white_space(joined);
  if (joined.empty()) return std::nullopt;
  return md5_bytes(joined);
}

/// The digest of `text` handed over in pieces cut at `cuts` (byte offsets, ascending).
std::optional<std::string> normalized_in_pieces(const std::string& text,
                                                const std::vector<std::size_t>& cuts) {
  NormalizedTextDigest digest;
  std::size_t at = 0;
  for (std::size_t cut : cuts) {
    digest.append(std::string_view(text).substr(at, cut - at));
    at = cut;
  }
  digest.append(std::string_view(text).substr(at));
  return digest.finish();
}

// Texts whose line ends, characters and blanks are cut at every byte: two pieces each.
TEST(NormalizedTextDigest, GivesTheWholeTextsDigestWhereverTheTextIsCut) {
  const std::string blanks_3000(3000, ' ');
  const std::string texts[] = {
      "a\r\nb",                              // CRLF cut in two
      "a\rb\r\r\nc",                         // lone CRs beside a CRLF
      "  indented\n\n  kept indent  \n\n",   // the first line's indentation goes, the others stay
      "\n\n \t\n中文　\u3000\n第二行 \n\n",  // blank lines and ideographic blanks at both ends
      "x\u00a0\u2028\n\u3000",               // multi-byte blanks at a line's end
      "\xef\xbb\xbf" "bom stays",            // U+FEFF is no white space
      "a\x0c\x0b\n\x1c" "b",                 // control characters that are white space
      "a" + blanks_3000 + "\n" + blanks_3000 + "b",
      "",
      " \r\n\r\n \u3000",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const auto whole = normalized_whole(text);
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      ASSERT_EQ(normalized_in_pieces(text, {cut}), whole) << "cut at " << cut;
    }
  }
}

// Random texts of lines, blanks of every kind and CR/LF mixtures, cut at random places.
TEST(NormalizedTextDigest, GivesTheWholeTextsDigestForRandomTextsAndCuts) {
  const std::vector<std::string> atoms = {"a", "中", "\r", "\n", "\r\n", " ", "\t", "\u3000",
                                          "\u00a0", "\u2029", "\xf0\x9f\x8e\x89", "x y"};
  std::mt19937 gen(20261216);
  for (int round = 0; round < 500; ++round) {
    std::string text;
    const int n = static_cast<int>(gen() % 40);
    for (int i = 0; i < n; ++i) text += atoms[gen() % atoms.size()];
    std::vector<std::size_t> cuts;
    for (std::size_t at = 0; at < text.size(); at += 1 + gen() % 5) cuts.push_back(at);
    SCOPED_TRACE(text);
    ASSERT_EQ(normalized_in_pieces(text, cuts), normalized_whole(text));
  }
}

// A run of blanks longer than is ever held (on a line of its own, or before more text) and
// millions of blank lines cost no memory and still digest alike.
TEST(NormalizedTextDigest, LongBlankRunsAndManyBlankLinesDigestAlike) {
  const std::string run(200000, ' ');
  const std::string texts[] = {"a\n" + run + "\nb", "a\n" + run + "b", "a" + run,
                               "a" + std::string(300000, '\n') + "b"};
  for (const std::string& text : texts) {
    EXPECT_EQ(normalized_in_pieces(text, {1, 100000, 150000}), normalized_whole(text));
  }
}

TEST(ExtractedTextDigest, GivesTheWholeTextsDigestLengthStartAndWhetherItHoldsText) {
  struct Case {
    std::string text;
    bool has_text;
  };
  const Case cases[] = {{"", false},           {" \n\u3000\t", false}, {"\u3000a", true},
                        {"\u200b", true},      {"中文 text", true},    {"\xe3\x80", true}};
  for (const Case& c : cases) {
    for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
      SCOPED_TRACE(c.text + " cut at " + std::to_string(cut));
      ExtractedTextDigest digest(3);
      digest.append(std::string_view(c.text).substr(0, cut));
      digest.restart();  // an extractor that started over
      digest.append(std::string_view(c.text).substr(0, cut));
      digest.append(std::string_view(c.text).substr(cut));
      EXPECT_EQ(digest.finish(), md5_bytes(c.text));
      EXPECT_EQ(digest.has_text(), c.has_text);
      EXPECT_EQ(digest.size(), c.text.size());
      EXPECT_EQ(digest.start(), c.text.substr(0, 3));
    }
  }
}

}  // namespace
}  // namespace dedup::engine
