// The Kestrova review service: the API key in the credential store, the upload of a published
// package and four narrowly allowed JSON requests about an uploaded course.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "commands.h"
#include "publish_package.h"
#include "service_request.h"

namespace pelmar {

inline constexpr std::size_t kMaxKeyChars = 2048;
inline constexpr std::size_t kMaxMetadataBytes = 4096;
inline constexpr std::size_t kMaxPackageBytes = 524'288'000;
inline constexpr std::size_t kMaxRequestBodyBytes = 65'536;
inline constexpr std::size_t kReviewReplyCap = 16'777'216;
inline constexpr std::size_t kUploadBytesPerSecond = 131'072;

inline constexpr const char* kUnavailable = "Kestrova is not available in this build.";
inline constexpr const char* kInvalidKey = "Enter a valid Kestrova API key.";
inline constexpr const char* kKeyFirst = "Enter your Kestrova API key first.";
inline constexpr const char* kUploadNotAllowed = "That Kestrova upload is not allowed.";
inline constexpr const char* kNotAZip = "The package to send is not a zip file.";
inline constexpr const char* kPackageTooLarge =
    "The package is larger than Kestrova accepts (500 MB).";
inline constexpr const char* kBadTitle =
    "The course title must be 1 to 200 characters on one line.";
inline constexpr const char* kBadExternalId = "The course ID cannot be sent to Kestrova.";
inline constexpr const char* kPackageNotRead = "The package to send could not be read.";
inline constexpr const char* kRequestNotAllowed = "That Kestrova request is not allowed.";

enum class KvwEndpoint { course_status, comment_list, comment_update, comment_reply };

struct UploadParts {
  std::string title;        // trimmed
  std::string external_id;  // trimmed
  std::string file_name;    // as sent
  std::span<const std::uint8_t> package;
};

// The origin when the build's address is a service base with path "/".
std::optional<ServiceAddress> review_origin(const ServiceBases& bases);
std::expected<std::string, ServiceError> check_api_key(const std::string& key);
std::expected<std::string, ServiceError> load_api_key();
std::expected<UploadParts, ServiceError> parse_upload_body(std::span<const std::uint8_t> body);
std::string upload_file_name(const std::string& name);
std::string multipart_boundary(std::span<const std::uint8_t> package);
// The boundary for a given time part A, drawing counter values until it is not in the package.
std::string multipart_boundary_with(std::uint64_t a, std::span<const std::uint8_t> package);
std::string boundary_text(std::uint64_t a, std::uint64_t counter_value);
// The form around the package, so the package itself is sent from where it lies.
struct MultipartBody {
  std::string head;
  std::span<const std::uint8_t> package;
  std::string tail;
  std::uint64_t size() const { return head.size() + package.size() + tail.size(); }
  ServiceBodyReader reader() const;
};
MultipartBody multipart_body(const std::string& boundary, const UploadParts& parts);
// An upload whose package is a prepared package file: its fields, the file (read piece by piece
// as the request goes out) and the form around it.
struct StagedUpload {
  UploadParts parts;  // no package bytes: they stay in the file
  StagedPackageFile file;
  std::string boundary;
  std::string head;
  std::string tail;
  std::uint64_t size() const { return head.size() + file.size() + tail.size(); }
  ServiceBodyReader reader() const;
};
// The package's checks on the file and the fields' checks, as `parse_upload_body` makes them.
std::expected<StagedUpload, ServiceError> check_staged_upload(StagedPackageFile file,
                                                              const std::string& title,
                                                              const std::string& external_id,
                                                              const std::string& file_name);
// Draws a boundary that is not in the file (time part `a`, as `multipart_boundary_with` draws
// it) and lays out the form around the file.
std::expected<void, ServiceError> lay_out_staged_form(StagedUpload& upload, std::uint64_t a);
std::uint64_t boundary_time_part();
std::optional<KvwEndpoint> allowed_kvw_request(const std::string& method, const std::string& path);
bool is_safe_path_segment(std::string_view s);
ServiceTimeLimit upload_time_limit(std::size_t package_bytes);

void register_kvw_commands(CommandTable& table, const ServiceBases& bases = build_service_bases());

}  // namespace pelmar
