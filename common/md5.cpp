// MD5 digests through OpenSSL's EVP interface, over bytes or a file read in 1 MiB blocks.
#include "common/md5.h"

#include <openssl/evp.h>
#include <openssl/opensslv.h>

#include <memory>
#include <stdexcept>

namespace dedup {
namespace {

struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* c) const noexcept { EVP_MD_CTX_free(c); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;

/// MD5 looked up once: EVP_md5() makes OpenSSL look the algorithm up again on every digest, which
/// cost more than digesting a small file.
const EVP_MD* md5_algorithm() {
#if OPENSSL_VERSION_MAJOR >= 3
  static EVP_MD* const fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);  // held to the end
  if (fetched != nullptr) return fetched;
#endif
  return EVP_md5();
}

MdCtx new_md5() {
  MdCtx ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md5_algorithm(), nullptr) != 1)
    throw std::runtime_error("MD5 is not available");
  return ctx;
}

void update(EVP_MD_CTX* ctx, const char* data, std::size_t n) {
  if (EVP_DigestUpdate(ctx, data, n) != 1) throw std::runtime_error("MD5 update failed");
}

std::string finish(EVP_MD_CTX* ctx) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx, digest, &len) != 1) throw std::runtime_error("MD5 final failed");
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * len);
  for (unsigned int i = 0; i < len; ++i) {
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 0x0f]);
  }
  return out;
}

}  // namespace

struct Md5Stream::Context {
  MdCtx md;
};

Md5Stream::Md5Stream() : ctx_(new Context{new_md5()}) {}

Md5Stream::Md5Stream(const Md5Stream& other) : ctx_(new Context{MdCtx(EVP_MD_CTX_new())}) {
  if (!ctx_->md || EVP_MD_CTX_copy_ex(ctx_->md.get(), other.ctx_->md.get()) != 1)
    throw std::runtime_error("MD5 copy failed");
}

Md5Stream& Md5Stream::operator=(const Md5Stream& other) {
  if (this != &other) *this = Md5Stream(other);
  return *this;
}

Md5Stream::Md5Stream(Md5Stream&&) noexcept = default;
Md5Stream& Md5Stream::operator=(Md5Stream&&) noexcept = default;
Md5Stream::~Md5Stream() = default;

void Md5Stream::update(std::string_view bytes) {
  dedup::update(ctx_->md.get(), bytes.data(), bytes.size());
}

std::string Md5Stream::finish() {
  std::string digest = dedup::finish(ctx_->md.get());
  if (EVP_DigestInit_ex(ctx_->md.get(), md5_algorithm(), nullptr) != 1)
    throw std::runtime_error("MD5 is not available");
  return digest;
}

std::string md5_bytes(std::string_view bytes) {
  MdCtx ctx = new_md5();
  update(ctx.get(), bytes.data(), bytes.size());
  return finish(ctx.get());
}

std::string md5_file_binary(const std::string& path, FileSystem& fs) {
  return *md5_file_binary(path, fs, [] { return true; });
}

std::optional<std::string> md5_file_binary(const std::string& path, FileSystem& fs,
                                           const std::function<bool()>& keep_going) {
  MdCtx ctx = new_md5();
  // Left uninitialised: most files are far shorter than a block, and zero-filling a whole block
  // for each would cost more than digesting them.
  const std::unique_ptr<char[]> block(new char[md5_block_size]);
  {
    auto in = fs.open_read(path);
    for (;;) {
      if (!keep_going()) return std::nullopt;
      std::size_t got = in->read(block.get(), md5_block_size);
      if (got == 0) break;
      update(ctx.get(), block.get(), got);
    }
  }
  return finish(ctx.get());
}

}  // namespace dedup
