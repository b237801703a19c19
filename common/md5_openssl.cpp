// MD5 through OpenSSL's EVP interface.
#include <openssl/evp.h>
#include <openssl/opensslv.h>

#include <algorithm>
#include <stdexcept>

#include "common/md5_digest.h"

namespace dedup::detail {
namespace {

/// MD5 looked up once: EVP_md5() makes OpenSSL look the algorithm up again on every digest, which
/// cost more than digesting a small file.
const EVP_MD* md5_algorithm() {
#if OPENSSL_VERSION_MAJOR >= 3
  static EVP_MD* const fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);  // held to the end
  if (fetched != nullptr) return fetched;
#endif
  return EVP_md5();
}

}  // namespace

struct Md5Digest::State {
  struct Free {
    void operator()(EVP_MD_CTX* c) const noexcept { EVP_MD_CTX_free(c); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> ctx;
};

Md5Digest::Md5Digest() : state_(new State) {
  state_->ctx.reset(EVP_MD_CTX_new());
  if (!state_->ctx || EVP_DigestInit_ex(state_->ctx.get(), md5_algorithm(), nullptr) != 1)
    throw std::runtime_error("MD5 is not available");
}

Md5Digest::Md5Digest(const Md5Digest& other) : state_(new State) {
  state_->ctx.reset(EVP_MD_CTX_new());
  if (!state_->ctx || EVP_MD_CTX_copy_ex(state_->ctx.get(), other.state_->ctx.get()) != 1)
    throw std::runtime_error("MD5 copy failed");
}

Md5Digest::~Md5Digest() = default;

void Md5Digest::update(const char* data, std::size_t n) {
  if (EVP_DigestUpdate(state_->ctx.get(), data, n) != 1)
    throw std::runtime_error("MD5 update failed");
}

std::string Md5Digest::finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(state_->ctx.get(), digest, &len) != 1 || len != 16)
    throw std::runtime_error("MD5 final failed");
  unsigned char md5[16];
  std::copy(digest, digest + 16, md5);
  if (EVP_DigestInit_ex(state_->ctx.get(), md5_algorithm(), nullptr) != 1)
    throw std::runtime_error("MD5 is not available");
  return md5_hex(md5);
}

}  // namespace dedup::detail
