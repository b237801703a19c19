// MD5 digests over bytes or a file read in 1 MiB blocks, in the platform's library (md5_digest.h).
#include "common/md5.h"

#include <memory>

#include "common/md5_digest.h"

namespace dedup {
namespace detail {

std::string md5_hex(const unsigned char (&digest)[16]) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (const unsigned char byte : digest) {
    out.push_back(hex[byte >> 4]);
    out.push_back(hex[byte & 0x0f]);
  }
  return out;
}

}  // namespace detail

struct Md5Stream::Context {
  detail::Md5Digest md;
};

Md5Stream::Md5Stream() : ctx_(new Context{}) {}

Md5Stream::Md5Stream(const Md5Stream& other) : ctx_(new Context{other.ctx_->md}) {}

Md5Stream& Md5Stream::operator=(const Md5Stream& other) {
  if (this != &other) *this = Md5Stream(other);
  return *this;
}

Md5Stream::Md5Stream(Md5Stream&&) noexcept = default;
Md5Stream& Md5Stream::operator=(Md5Stream&&) noexcept = default;
Md5Stream::~Md5Stream() = default;

void Md5Stream::update(std::string_view bytes) { ctx_->md.update(bytes.data(), bytes.size()); }

std::string Md5Stream::finish() { return ctx_->md.finish(); }

std::string md5_bytes(std::string_view bytes) {
  detail::Md5Digest md5;
  md5.update(bytes.data(), bytes.size());
  return md5.finish();
}

std::string md5_file_binary(const std::string& path, FileSystem& fs) {
  return *md5_file_binary(path, fs, [] { return true; });
}

std::optional<std::string> md5_file_binary(const std::string& path, FileSystem& fs,
                                           const std::function<bool()>& keep_going) {
  detail::Md5Digest md5;
  // Left uninitialised: most files are far shorter than a block, and zero-filling a whole block
  // for each would cost more than digesting them.
  const std::unique_ptr<char[]> block(new char[md5_block_size]);
  {
    auto in = fs.open_read(path);
    for (;;) {
      if (!keep_going()) return std::nullopt;
      std::size_t got = in->read(block.get(), md5_block_size);
      if (got == 0) break;
      md5.update(block.get(), got);
    }
  }
  return md5.finish();
}

}  // namespace dedup
