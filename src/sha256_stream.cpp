/*
 * Wraps one OpenSSL digest context, with ok_ recording whether every step so far succeeded; after
 * a failure update does nothing and hex gives an empty string.
 */
#include "sha256_stream.h"

#include <openssl/evp.h>

#include <cstdint>
#include <span>

#include "text_filters.h"

namespace pelmar {

Sha256Stream::Sha256Stream()
    : ctx_(EVP_MD_CTX_new()),
      ok_(ctx_ != nullptr && EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) == 1) {}

Sha256Stream::~Sha256Stream() { EVP_MD_CTX_free(ctx_); }

void Sha256Stream::update(const void* data, std::size_t size) {
  if (ok_) ok_ = EVP_DigestUpdate(ctx_, data, size) == 1;
}

void Sha256Stream::copy_to(Sha256Stream& other) const {
  other.ok_ = ok_ && other.ctx_ != nullptr && EVP_MD_CTX_copy_ex(other.ctx_, ctx_) == 1;
}

std::string Sha256Stream::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!ok_ || EVP_DigestFinal_ex(ctx_, digest, &len) != 1) return {};
  // The context is finalised, so later updates are ignored and a second hex call returns an empty
  // string.
  ok_ = false;
  return hex_string(std::span<const std::uint8_t>(digest, len));
}

}  // namespace pelmar
