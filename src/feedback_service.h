// Problem reports and the feedback mail draft: the record that holds the screenshot and the
// chosen course file between taking and sending, and the feedback commands of the main window.
#pragma once

#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "commands.h"
#include "feedback_report.h"
#include "service_request.h"
#include "shell/file_dialog.h"

namespace pelmar {

// Alive as long as the process; neither slot is ever written to disk.
class FeedbackState {
 public:
  void set_screenshot(std::optional<Bytes> png) {
    std::lock_guard lock(screenshot_mutex_);
    captured_screenshot_ = std::move(png);
  }
  std::optional<Bytes> screenshot() const {
    std::lock_guard lock(screenshot_mutex_);
    return captured_screenshot_;
  }
  void set_course_file(std::optional<std::string> path) {
    std::lock_guard lock(course_mutex_);
    chosen_course_file_ = std::move(path);
  }
  std::optional<std::string> course_file() const {
    std::lock_guard lock(course_mutex_);
    return chosen_course_file_;
  }

 private:
  mutable std::mutex screenshot_mutex_;
  std::optional<Bytes> captured_screenshot_;
  mutable std::mutex course_mutex_;
  std::optional<std::string> chosen_course_file_;
};

inline constexpr const char* kFeedbackWindowOnly =
    "Feedback is available only in the main editor window.";
inline constexpr const char* kAddressNotConfigured = "The feedback address is not configured.";
inline constexpr const char* kBuildDetailsChanged =
    "Build details changed. Close feedback and open it again before opening a draft.";
inline constexpr const char* kAddressNotSet =
    "The feedback address has not been set for this build. Copy the build details instead.";
inline constexpr const char* kMailProgramFailed =
    "Could not open your mail program. Copy the build details instead.";

using CaptureDone = std::function<void(std::expected<Bytes, std::string>)>;
using DialogDone = std::function<void(std::optional<std::string>)>;

// What the feedback commands take from the desktop. The program uses the defaults; tests give
// their own stand-ins for the person at a dialog and for a webview that never answers.
struct FeedbackDesktop {
  // Starts a capture of the main window's page on the main thread; `done` may never be called.
  std::function<bool(shell::App&, CaptureDone)> capture;
  // Opens a dialog owned by the main window; the answer arrives on any thread.
  std::function<bool(shell::App&, const shell::FileDialogRequest&, DialogDone)> dialog;
  std::function<std::expected<void, std::string>(const std::string&)> open_url;
  std::function<std::optional<std::string>()> system_version;
  std::string address_config;  // {"FEEDBACK_ADDRESS": "..."} as fixed at build time
  std::string version;         // empty: the app context's version
  std::string build_date;
  std::chrono::milliseconds capture_wait{10'000};
};
FeedbackDesktop default_feedback_desktop();

// The outcome of a send, as the page gets it.
struct FeedbackSendResult {
  int status = 0;
  std::optional<std::string> code;
  std::optional<std::string> report_id;
  bool screenshot_sent = false;
  bool course_file_sent = false;
};
Json feedback_send_result_json(const FeedbackSendResult& r);

struct FeedbackSendJob {
  ServiceAddress base;
  ServiceAddress create;
  std::string body;
  std::optional<Bytes> picture;
  std::optional<std::string> course_path;
};
// Blocking: the requests one after another.
std::expected<FeedbackSendResult, ServiceError> feedback_send_task(const FeedbackSendJob& job);

// Writes the saved report where the author chose; `must_be_new` refuses to replace a file.
std::expected<void, ServiceError> write_saved_report(const std::string& path, const Bytes& zip,
                                                     bool must_be_new);

void register_feedback_commands(CommandTable& table,
                                const ServiceBases& bases = build_service_bases(),
                                FeedbackDesktop desktop = default_feedback_desktop());

}  // namespace pelmar
