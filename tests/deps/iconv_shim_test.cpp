// The iconv that Poppler links on Windows against glibc's: the same answer, the same error and the
// same stopping point for every input and output room, so PDF text is the same on both platforms.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <string>
#include <vector>

extern "C" {
void* mini_iconv_open(const char* tocode, const char* fromcode);
std::size_t mini_iconv(void* cd, char** inbuf, std::size_t* inbytesleft, char** outbuf,
                       std::size_t* outbytesleft);
int mini_iconv_close(void* cd);
}

namespace {

struct Outcome {
  std::size_t result;
  int error;  // errno after a failure, else 0
  std::size_t consumed;
  std::string output;
  bool operator==(const Outcome&) const = default;
};

template <typename Open, typename Convert, typename Close>
Outcome convert(Open open, Convert conv, Close close, const char* to, const char* from,
                const std::string& input, std::size_t room) {
  auto cd = open(to, from);
  if (cd == reinterpret_cast<decltype(cd)>(-1)) return {0, errno, 0, "(no converter)"};
  std::string in = input;
  std::string out(room, '\0');
  char* in_p = in.data();
  char* out_p = out.data();
  std::size_t in_left = in.size();
  std::size_t out_left = out.size();
  errno = 0;
  const std::size_t result = conv(cd, &in_p, &in_left, &out_p, &out_left);
  const int error = result == static_cast<std::size_t>(-1) ? errno : 0;
  close(cd);
  out.resize(room - out_left);
  return {result, error, input.size() - in_left, out};
}

Outcome with_glibc(const char* to, const char* from, const std::string& in, std::size_t room) {
  return convert(iconv_open, iconv, iconv_close, to, from, in, room);
}

Outcome with_shim(const char* to, const char* from, const std::string& in, std::size_t room) {
  return convert(mini_iconv_open, mini_iconv, mini_iconv_close, to, from, in, room);
}

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
    out += ' ';
  }
  return out;
}

// Every pair and triple of these pieces, each converted into every output room from none to
// enough: errors at the start, in the middle and at the end, and the output running out before,
// inside and after each kind of character.
void expect_same_for_all_joins(const char* to, const char* from,
                               const std::vector<std::string>& pieces) {
  std::vector<std::string> inputs = pieces;
  for (const auto& a : pieces)
    for (const auto& b : pieces) {
      inputs.push_back(a + b);
      for (const auto& c : pieces) inputs.push_back(a + b + c);
    }
  for (const auto& input : inputs) {
    for (std::size_t room = 0; room <= 2 * input.size() + 4; ++room) {
      SCOPED_TRACE(hex(input) + "room " + std::to_string(room));
      const Outcome expected = with_glibc(to, from, input, room);
      const Outcome got = with_shim(to, from, input, room);
      ASSERT_EQ(got.result, expected.result);
      ASSERT_EQ(got.error, expected.error);
      ASSERT_EQ(got.consumed, expected.consumed);
      ASSERT_EQ(hex(got.output), hex(expected.output));
    }
  }
}

TEST(IconvShim, Utf8ToUtf16LeStopsWhereGlibcStops) {
  expect_same_for_all_joins("UTF-16LE", "UTF-8", {
      "a",                 // ASCII
      "\xC3\xA9",          // é, two bytes
      "\xE6\x96\x87",      // 文, three bytes
      "\xF0\x9F\x8E\x89",  // 🎉, a surrogate pair
      "\xEF\xBB\xBF",      // a byte-order mark stays a character
      "\xE6\x96",          // cut short
      "\xC0\x80",          // overlong
      "\xE0\x80",          // overlong, cut short
      "\xED\xA0\x80",      // an encoded surrogate
      "\xF4\x90\x80\x80",  // past U+10FFFF
      "\xF8\x88\x80\x80\x80",  // an old five-byte form, past U+10FFFF
      "\xE6\x41",          // a lead byte followed by no continuation
      "\x80",              // a lone continuation byte
      "\xFF",              // never UTF-8
      std::string(1, '\0'),
  });
}

TEST(IconvShim, Utf16LeToUtf8StopsWhereGlibcStops) {
  expect_same_for_all_joins("UTF-8", "UTF-16LE", {
      std::string("a\0", 2),
      "\xE9\x00",                // é
      "\x87\x65",                // 文
      "\x3C\xD8\x89\xDF",        // 🎉 as a pair
      "\xFF\xFE",                // U+FEFF, a byte-order mark, stays a character
      "\x3C\xD8",                // a high surrogate alone (or cut short at the end)
      "\x89\xDF",                // a low surrogate alone
      "\x3C\xD8\x3C\xD8",        // two high surrogates
      "\x41",                    // half a unit
  });
}

TEST(IconvShim, RefusesEveryOtherPairAsGlibcRefusesAnUnknownOne) {
  EXPECT_EQ(mini_iconv_open("UTF-16BE", "UTF-8"), reinterpret_cast<void*>(-1));
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(mini_iconv_open("UTF-8", "LATIN1"), reinterpret_cast<void*>(-1));
}

}  // namespace
