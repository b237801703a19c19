// MD5 digests as 32 lower-case hexadecimal digits.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/file_system.h"

namespace dedup {

inline constexpr std::size_t md5_block_size = 1048576;

/// An MD5 digest of bytes that come in pieces. A copy goes on from where the original stands.
class Md5Stream {
 public:
  Md5Stream();
  Md5Stream(const Md5Stream& other);
  Md5Stream& operator=(const Md5Stream& other);
  Md5Stream(Md5Stream&&) noexcept;
  Md5Stream& operator=(Md5Stream&&) noexcept;
  ~Md5Stream();

  void update(std::string_view bytes);
  /// The digest of everything given since the start (or the last finish); starts again.
  std::string finish();

 private:
  struct Context;
  std::unique_ptr<Context> ctx_;
};

/// The MD5 digest of a byte string.
std::string md5_bytes(std::string_view bytes);

/// The MD5 digest of a file's bytes, read in blocks of 1,048,576 bytes.
/// Throws: FileError when the file cannot be opened or read.
std::string md5_file_binary(const std::string& path, FileSystem& fs = real_file_system());

/// md5_file_binary that gives up, answering none, as soon as `keep_going` answers false; it is
/// asked before each block. Throws: as md5_file_binary.
std::optional<std::string> md5_file_binary(const std::string& path, FileSystem& fs,
                                           const std::function<bool()>& keep_going);

}  // namespace dedup
