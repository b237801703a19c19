// ExtractedTextDigest and NormalizedTextDigest: digests of a text that comes in pieces.
#include "engine/text_digests.h"

#include <algorithm>

namespace dedup::engine {

void ExtractedTextDigest::append(std::string_view piece) {
  md5_.update(piece);
  size_ += piece.size();
  if (start_.size() < start_bytes_) {
    start_.append(piece.substr(0, start_bytes_ - start_.size()));
  }
  if (!has_text_) {
    joiner_.feed(piece, [this](std::string_view whole) {
      has_text_ = has_text_ || has_non_white_space(whole);
    });
  }
}

void ExtractedTextDigest::restart() {
  md5_ = Md5Stream();
  size_ = 0;
  start_.clear();
  has_text_ = false;
  joiner_.clear();
}

std::string ExtractedTextDigest::finish() {
  if (!has_text_) joiner_.finish([this](std::string_view rest) {
    has_text_ = has_text_ || has_non_white_space(rest);
  });
  return md5_.finish();
}

namespace {

/// Blanks held in memory at most; a longer run is digested on aside.
constexpr std::size_t kHeldBlanks = 64 << 10;
/// Normalised text is digested in batches of this size rather than line by line.
constexpr std::size_t kDigestBatch = 64 << 10;

void digest_line_ends(Md5Stream& md5, std::uint64_t count) {
  static const std::string line_ends(4096, '\n');
  while (count > 0) {
    const std::uint64_t n = std::min<std::uint64_t>(count, line_ends.size());
    md5.update(std::string_view(line_ends).substr(0, static_cast<std::size_t>(n)));
    count -= n;
  }
}

}  // namespace

void NormalizedTextDigest::append(std::string_view piece) {
  joiner_.feed(piece, [this](std::string_view whole) { take(whole); });
}

void NormalizedTextDigest::restart() { *this = NormalizedTextDigest(); }

std::optional<std::string> NormalizedTextDigest::finish() {
  joiner_.finish([this](std::string_view rest) { take(rest); });
  // Trailing blanks and blank lines are what the text ends with: dropped.
  std::optional<std::string> digest;
  if (started_) {
    flush();
    digest = committed_.finish();
  }
  restart();
  return digest;
}

void NormalizedTextDigest::take(std::string_view text) {
  // Most texts hold no CR at all (extractors have mostly translated them); their line ends are
  // then found by the fast search for LF alone.
  std::size_t next_cr = text.find('\r');
  while (!text.empty()) {
    std::size_t brk = text.find('\n');
    if (next_cr < brk) brk = next_cr;
    if (brk > 0) {
      after_cr_ = false;
      line_part(text.substr(0, std::min(brk, text.size())));
      if (brk == std::string_view::npos) return;
    }
    // CRLF and a lone CR end one line each; an LF right after a CR is the CR's own.
    if (text[brk] == '\r') {
      line_end();
      after_cr_ = true;
    } else if (after_cr_) {
      after_cr_ = false;
    } else {
      line_end();
    }
    text.remove_prefix(brk + 1);
    if (next_cr != std::string_view::npos) {
      next_cr = next_cr == brk ? text.find('\r') : next_cr - brk - 1;
    }
  }
}

void NormalizedTextDigest::line_part(std::string_view part) {
  if (!started_) {
    // White space before the first character that is no blank goes, blank lines included.
    const std::size_t from = white_prefix_end(part);
    if (from == part.size()) return;
    part.remove_prefix(from);
    started_ = true;
  }
  const std::size_t end = white_suffix_start(part);
  if (end > 0) {
    // Text follows the line ends and blanks held so far: they are kept after all.
    if (long_blanks_) {
      committed_ = std::move(*long_blanks_);
      long_blanks_.reset();
    } else if (pending_line_ends_ <= kDigestBatch) {
      batch_.append(static_cast<std::size_t>(pending_line_ends_), '\n');
      batch_.append(held_blanks_);
    } else {
      flush();
      digest_line_ends(committed_, pending_line_ends_);
      committed_.update(held_blanks_);
    }
    pending_line_ends_ = 0;
    held_blanks_.clear();
    batch_.append(part.substr(0, end));
    if (batch_.size() >= kDigestBatch) flush();
  }
  hold(part.substr(end));
}

void NormalizedTextDigest::hold(std::string_view blanks) {
  if (blanks.empty()) return;
  if (long_blanks_) {
    long_blanks_->update(blanks);
    return;
  }
  held_blanks_.append(blanks);
  if (held_blanks_.size() <= kHeldBlanks) return;
  flush();
  long_blanks_.emplace(committed_);
  digest_line_ends(*long_blanks_, pending_line_ends_);
  long_blanks_->update(held_blanks_);
  std::string().swap(held_blanks_);
}

void NormalizedTextDigest::flush() {
  committed_.update(batch_);
  batch_.clear();
}

void NormalizedTextDigest::line_end() {
  if (!started_) return;  // blank lines before the text go
  // A line's trailing blanks go; the line end is kept if text follows.
  held_blanks_.clear();
  long_blanks_.reset();
  ++pending_line_ends_;
}

}  // namespace dedup::engine
