// TextSink: where an extractor hands a document's text, piece by piece, as it produces it, so that
// a fingerprint can be computed without the whole text ever standing in memory.
#pragma once

#include <string>
#include <string_view>

namespace dedup::doctext {

/// Receives one document's text in order. A piece may end inside a UTF-8 character; the next piece
/// goes on with it. Thread: the extractor's own.
class TextSink {
 public:
  virtual ~TextSink() = default;
  /// The next piece of the text.
  virtual void append(std::string_view piece) = 0;
  /// Forgets everything appended so far: the extractor starts the text again from its beginning
  /// (a TXT tried in its next encoding, a PDF handed to the fallback reader).
  virtual void restart() = 0;
};

/// Collects the whole text, for callers that want it as one string.
class StringSink : public TextSink {
 public:
  void append(std::string_view piece) override { text_.append(piece); }
  void restart() override { text_.clear(); }
  std::string& text() { return text_; }

 private:
  std::string text_;
};

}  // namespace dedup::doctext
