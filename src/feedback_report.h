// The problem report's own rules: the one check every report passes, the course file that may
// go with it, the saved zip, the service's replies and upload addresses, and the mail draft's
// build details. No state and no network here.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>

#include "commands.h"
#include "service_request.h"

namespace pelmar {

inline constexpr std::size_t kMaxReportBytes = 49'152;
inline constexpr std::size_t kMaxNoteChars = 5'000;
inline constexpr std::size_t kMaxScreenshotBytes = 5'242'880;
inline constexpr std::size_t kMaxCaptureStreamBytes = 20'971'520;
inline constexpr std::uint64_t kMaxCourseFileBytes = 209'715'200;
inline constexpr std::size_t kFeedbackReplyCap = 65'536;
inline constexpr std::size_t kCourseFileNameChars = 160;

inline constexpr const char* kReportTooLong = "The report is too long.";
inline constexpr const char* kReportInvalid = "The report is not valid.";
inline constexpr const char* kNoteMissing = "Describe what is wrong before sending.";
inline constexpr const char* kNoteTooLong = "The note is longer than 5,000 characters.";
inline constexpr const char* kScreenshotFailed = "The screenshot could not be taken.";
inline constexpr const char* kScreenshotTooLarge =
    "The screenshot is larger than 5 MB, so it is left out.";
inline constexpr const char* kCourseFileExtension =
    "Choose a .story, .cptx, .cpt or .zip course file.";
inline constexpr const char* kFileUnreadable = "That file could not be read.";
inline constexpr const char* kNotAttachable = "That is not a file that can be attached.";
inline constexpr const char* kFileEmpty = "That file is empty.";
inline constexpr const char* kFileTooLarge =
    "That file is larger than 200 MB, so it cannot be attached.";
inline constexpr const char* kReportNotSaved = "The report could not be saved.";
inline constexpr const char* kReportNotSavedThere = "The report could not be saved there.";
inline constexpr const char* kReportingUnavailable =
    "Reporting a problem is not available in this build.";
inline constexpr const char* kChooseCourseFile =
    "Choose the original course file, or untick the box.";
inline constexpr const char* kCourseFileUnreadable = "The course file could not be read.";
inline constexpr const char* kUploadAddressRefused =
    "The service sent an upload address this app does not use.";

inline constexpr const char* kScreenshotPrefix =
    "/storage/v1/object/upload/sign/dm-feedback-screenshots/";
inline constexpr const char* kCourseFilePrefix =
    "/storage/v1/object/upload/sign/dm-feedback-course-files/";

// The report as parsed: objects keep their keys in byte order, as report.json and the create
// body need them.
std::expected<nlohmann::json, ServiceError> check_problem_report(std::string_view text);

struct AttachedCourseFile {
  std::string name;
  std::uint64_t bytes = 0;
};
std::expected<AttachedCourseFile, ServiceError> check_course_file(const std::string& path);
std::string course_file_display_name(const std::string& path);

bool has_png_signature(std::span<const std::uint8_t> bytes);

// "report.json" (two-space JSON) and, when given, "screenshot.png"; deflate, dated 1980-01-01.
std::expected<Bytes, ServiceError> write_problem_report_zip(
    const nlohmann::json& report, std::optional<std::span<const std::uint8_t>> picture);
// The chosen path with ".zip" put in place of another extension, or added; the flag says so.
std::pair<std::string, bool> with_zip_extension(const std::string& path);

struct FeedbackReply {
  enum class Kind { received, awaiting_uploads, failure } kind = Kind::failure;
  int status = 0;
  std::optional<std::string> code;
  std::string report_id;
  std::string complete_token;
  std::optional<std::string> screenshot_url;
  std::optional<std::string> course_file_url;
};
FeedbackReply parse_feedback_reply(int status, std::string_view body);

std::expected<ParsedUrl, ServiceError> check_upload_url(const std::string& text,
                                                        const ServiceAddress& base,
                                                        std::string_view prefix);

// The build details of the mail draft and the body around them.
struct BuildDetails {
  std::string version;
  std::string build_date;
  std::string system_name;
  std::optional<std::string> system_version;
};
std::string build_details_text(const BuildDetails& details);
std::string feedback_draft_body(const BuildDetails& details);
bool is_real_calendar_date(std::string_view text);
// The "first three numbers" of a kernel release such as "6.1.0-18-amd64".
std::optional<std::string> kernel_version_numbers(std::string_view release);
// The feedback address from the build's configuration text, or nothing when it is not
// {"FEEDBACK_ADDRESS": text}.
std::optional<std::string> configured_feedback_address(std::string_view config);
bool is_usable_feedback_address(std::string_view address);
std::string mailto_link(const std::string& address, const std::string& body);

}  // namespace pelmar
