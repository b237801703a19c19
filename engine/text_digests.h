// Text digests computed as a document's text streams out of its extractor, so that no text has to
// stand in memory whole: the content rule's digest of the text as extracted, and the text rule's
// digest of the text normalised.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/md5.h"
#include "common/text_forms.h"
#include "doctext/text_sink.h"

namespace dedup::engine {

/// The content rule's view of a text: the MD5 of its bytes as extracted, whether it holds a
/// character that is not white space, its length and its first `start_bytes` bytes.
class ExtractedTextDigest : public doctext::TextSink {
 public:
  explicit ExtractedTextDigest(std::size_t start_bytes = 0) : start_bytes_(start_bytes) {}

  void append(std::string_view piece) override;
  void restart() override;

  bool has_text() const { return has_text_; }
  std::uint64_t size() const { return size_; }
  const std::string& start() const { return start_; }
  /// The digest; the sink starts again.
  std::string finish();

 private:
  std::size_t start_bytes_;
  Md5Stream md5_;
  std::uint64_t size_ = 0;
  std::string start_;
  bool has_text_ = false;
  Utf8Joiner joiner_;  // white space is told by whole characters
};

/// The text rule's fingerprint: the MD5 of the text after CRLF and lone CR become LF, every line
/// loses its trailing white space, blank lines at both ends go and white space is stripped from
/// both ends; none when nothing is left.
class NormalizedTextDigest : public doctext::TextSink {
 public:
  void append(std::string_view piece) override;
  void restart() override;
  /// The fingerprint; the sink starts again.
  std::optional<std::string> finish();

 private:
  void take(std::string_view whole);  // whole characters only
  void line_part(std::string_view part);
  void line_end();
  void hold(std::string_view blanks);
  void flush();  // digests the batch

  Md5Stream committed_;       // the normalised text up to the last character that is no blank,
  std::string batch_;         // of which this end is not digested yet
  bool started_ = false;      // that character exists
  bool after_cr_ = false;     // the last character was a CR, so an LF now ends no line
  std::uint64_t pending_line_ends_ = 0;  // line ends since then, kept only if text follows
  std::string held_blanks_;   // blanks since the last line end, kept only if text follows
  std::optional<Md5Stream> long_blanks_;  // a run too long to hold: committed_, line ends and
                                          // blanks digested on, taken over if text follows
  Utf8Joiner joiner_;
};

}  // namespace dedup::engine
