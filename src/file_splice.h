// A new version of a large file that keeps most of an older file's bytes: the page sends only the
// part that changed, and the host copies the rest from the older file where it lies, hashing what
// it writes. Sending a whole course through the page's request channel costs far more than this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

#include "commands.h"

namespace pelmar {

struct SpliceRequest {
  std::string target;       // written from its start (created or truncated); links are not followed
  std::string base;         // the older file; links are not followed
  std::string base_sha256;  // the older file must still hash to this
  std::uint64_t head = 0;   // bytes kept from the older file's start
  std::uint64_t tail = 0;   // bytes kept from its end
  bool sync = false;        // the target's bytes are on the disk before this answers
};

// Writes base[0, head) + middle + base[size - tail, size) to the target and answers the
// lower-case hexadecimal SHA-256 of the bytes written.
std::expected<std::string, std::string> write_spliced(const SpliceRequest& request,
                                                      const std::uint8_t* middle,
                                                      std::size_t middle_size);

// project_write_spliced (raw body: the middle; headers x-splice-target, x-splice-base,
// x-splice-base-sha256, x-splice-head, x-splice-tail, x-splice-sync) -> text.
void register_file_splice_commands(CommandTable& table);

}  // namespace pelmar
