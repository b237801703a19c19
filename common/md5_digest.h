// One MD5 computation in the platform's own library: OpenSSL on Linux (md5_openssl.cpp), CNG on
// Windows (md5_cng.cpp). Only md5.cpp uses it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace dedup::detail {

class Md5Digest {
 public:
  /// Throws: std::runtime_error when the library offers no MD5.
  Md5Digest();
  ~Md5Digest();
  /// A digest that goes on from where `other` stands. Throws: std::runtime_error.
  Md5Digest(const Md5Digest& other);
  Md5Digest& operator=(const Md5Digest&) = delete;

  /// Throws: std::runtime_error.
  void update(const char* data, std::size_t n);
  /// The digest as 32 lower-case hexadecimal digits; the object starts again from no bytes.
  /// Throws: std::runtime_error.
  std::string finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// 16 digest bytes as 32 lower-case hexadecimal digits.
std::string md5_hex(const unsigned char (&digest)[16]);

}  // namespace dedup::detail
