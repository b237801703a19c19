// MD5 through Windows' own cryptography (CNG, bcrypt.dll): nothing to build or ship.
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <stdexcept>

#include "common/md5_digest.h"

namespace dedup::detail {
namespace {

/// The provider, opened once for the whole program; CNG's handles may be used from any thread.
BCRYPT_ALG_HANDLE md5_provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    return BCryptOpenAlgorithmProvider(&h, BCRYPT_MD5_ALGORITHM, nullptr, 0) >= 0 ? h : nullptr;
  }();
  if (provider == nullptr) throw std::runtime_error("MD5 is not available");
  return provider;
}

}  // namespace

struct Md5Digest::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~State() {
    if (hash != nullptr) BCryptDestroyHash(hash);
  }
};

Md5Digest::Md5Digest() : state_(new State) {
  // With no buffer given, CNG keeps the hash object itself (Windows 7 and later).
  if (BCryptCreateHash(md5_provider(), &state_->hash, nullptr, 0, nullptr, 0, 0) < 0)
    throw std::runtime_error("MD5 is not available");
}

Md5Digest::Md5Digest(const Md5Digest& other) : state_(new State) {
  if (BCryptDuplicateHash(other.state_->hash, &state_->hash, nullptr, 0, 0) < 0)
    throw std::runtime_error("MD5 copy failed");
}

Md5Digest::~Md5Digest() = default;

void Md5Digest::update(const char* data, std::size_t n) {
  // CNG takes a 32-bit length.
  while (n > 0) {
    const ULONG part = static_cast<ULONG>(std::min<std::size_t>(n, 1u << 30));
    auto* bytes = reinterpret_cast<PUCHAR>(const_cast<char*>(data));
    if (BCryptHashData(state_->hash, bytes, part, 0) < 0)
      throw std::runtime_error("MD5 update failed");
    data += part;
    n -= part;
  }
}

std::string Md5Digest::finish() {
  unsigned char digest[16];
  if (BCryptFinishHash(state_->hash, digest, sizeof digest, 0) < 0)
    throw std::runtime_error("MD5 final failed");
  // A finished hash object takes no more data: a fresh one starts again.
  BCryptDestroyHash(state_->hash);
  state_->hash = nullptr;
  if (BCryptCreateHash(md5_provider(), &state_->hash, nullptr, 0, nullptr, 0, 0) < 0)
    throw std::runtime_error("MD5 is not available");
  return md5_hex(digest);
}

}  // namespace dedup::detail
