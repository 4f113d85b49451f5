// The Kestrova API key in the desktop's credential store (Secret Service through libsecret).
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "service_request.h"

namespace pelmar {

inline constexpr const char* kKeyServiceName = "Pelmar Kestrova";
inline constexpr const char* kKeyUserName = "api-key";
inline constexpr const char* kCredentialStoreFailed =
    "Your computer's credential store could not be used.";
// The Windows store takes 2,560 bytes of UTF-16 secret; checked here too, so keys travel.
inline constexpr std::size_t kMaxStoredKeyUnits = 1280;

// The stored secret, nothing when there is no entry, or the credential-store error.
std::expected<std::optional<std::string>, ServiceError> read_stored_key();
std::expected<void, ServiceError> write_stored_key(const std::string& trimmed_key);
// A missing entry counts as cleared.
std::expected<void, ServiceError> delete_stored_key();

}  // namespace pelmar
