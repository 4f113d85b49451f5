#pragma once

#include <cstddef>
#include <memory>
#include <string>

struct evp_md_ctx_st;

namespace pelmar {

// SHA-256 of bytes fed in pieces, as a file or stream is read.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  // False when OpenSSL could not set up the digest.
  bool ok() const { return ok_; }
  void update(const void* data, std::size_t size);
  // A second stream that has been fed everything this one has, to go on with other bytes.
  void copy_to(Sha256Stream& other) const;
  // Lower-case hexadecimal of everything fed so far; the stream is finished afterwards.
  std::string hex();

 private:
  evp_md_ctx_st* ctx_;
  bool ok_;
};

}  // namespace pelmar
