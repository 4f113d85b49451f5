/*
 * Reads, writes and deletes a single secret through libsecret's blocking calls. The three
 * operations share one schema and the same two attributes, so a write replaces the entry that a
 * read would find. Failures come back as one fixed error, with libsecret's own details dropped.
 */
#include "kvw_key_store.h"

#include <libsecret/secret.h>

#include "service_text.h"

namespace pelmar {

namespace {

const SecretSchema* key_schema() {
  // DONT_MATCH_NAME makes lookups go by the attributes alone, whatever schema name an entry was
  // stored under. The null name ends the attribute list.
  static const SecretSchema schema = {"org.pelmar.Kestrova",
                                      SECRET_SCHEMA_DONT_MATCH_NAME,
                                      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

ServiceError store_failed() { return {kCodeInvalidInput, kCredentialStoreFailed}; }

}  // namespace

std::expected<std::optional<std::string>, ServiceError> read_stored_key() {
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(key_schema(), nullptr, &error, "service",
                                              kKeyServiceName, "user", kKeyUserName, nullptr);
  // Must come before the null test below, since a null secret means either a failure or no entry.
  if (error != nullptr) {
    g_error_free(error);
    return std::unexpected(store_failed());
  }
  if (secret == nullptr) return std::optional<std::string>{};
  // Copied first, because secret_password_free wipes and releases libsecret's buffer.
  std::string out(secret);
  secret_password_free(secret);
  return std::optional<std::string>{std::move(out)};
}

std::expected<void, ServiceError> write_stored_key(const std::string& trimmed_key) {
  auto cps = decode_utf8(trimmed_key);
  // Counts UTF-16 units, not bytes: a character outside the basic plane counts as two.
  if (!cps || utf16_length(*cps) > kMaxStoredKeyUnits) return std::unexpected(store_failed());
  GError* error = nullptr;
  std::string label = std::string(kKeyUserName) + "." + kKeyServiceName;
  gboolean ok = secret_password_store_sync(key_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                           trimmed_key.c_str(), nullptr, &error, "service",
                                           kKeyServiceName, "user", kKeyUserName, nullptr);
  if (error != nullptr) g_error_free(error);
  if (!ok || error != nullptr) return std::unexpected(store_failed());
  return {};
}

std::expected<void, ServiceError> delete_stored_key() {
  GError* error = nullptr;
  (void)secret_password_clear_sync(key_schema(), nullptr, &error, "service", kKeyServiceName,
                                   "user", kKeyUserName, nullptr);
  // The call's result is ignored because it is also false when nothing matched; `error` alone
  // marks a failure.
  if (error != nullptr) {
    g_error_free(error);
    return std::unexpected(store_failed());
  }
  return {};
}

}  // namespace pelmar
