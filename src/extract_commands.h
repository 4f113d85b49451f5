// The archive extraction commands: extract_archive, cancel_archive_extraction and
// remove_extracted_archive, with their request registry and owned temporary folders.
//
// The bodies are plain blocking functions; the command layer runs the two asynchronous ones on
// the blocking pool (they wait on the engine and on completion notices).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "extract.h"

namespace pelmar {

inline constexpr const char* kImportExtractionFailed = "IMPORT_EXTRACTION_FAILED";
inline constexpr const char* kImportCancelledCode = "IMPORT_CANCELLED";
inline constexpr const char* kImportCleanupFailed = "IMPORT_CLEANUP_FAILED";

// The {code, message} error reply of the asynchronous import commands.
struct ImportCommandError {
  std::string code;
  std::string message;
  bool operator==(const ImportCommandError&) const = default;
};
nlohmann::ordered_json import_command_error_json(const ImportCommandError& e);

using ExtractClock = std::chrono::steady_clock;

// What the commands need of the shell. Every member has a working default except the scope
// functions, which the shell supplies (tests supply fakes).
struct ExtractHost {
  std::function<bool(const std::string&)> scope_allows_path;
  std::function<std::expected<void, std::string>(const std::string&)>
      scope_allow_folder;  // recursive
  std::function<std::expected<void, std::string>(const std::string&)>
      scope_forbid_folder;  // recursive
  std::function<std::expected<std::string, std::string>()>
      temp_folder;                                // default: private_temp_dir
  std::function<ExtractClock::time_point()> now;  // default: steady_clock
  std::function<std::expected<void, std::string>(const std::string&)> remove_dir;  // default: guard
};

struct ImportRequestState {
  enum class Notice { unset, ok, cleanup_failed, abandoned };
  std::atomic<bool> cancelled{false};
  bool committed = false;  // under the registry lock
  std::atomic<bool> folder_created{false};
  std::mutex notice_mutex;
  std::condition_variable notice_cv;
  Notice notice = Notice::unset;
  ImportCommandError cleanup_error;

  void publish(Notice n, ImportCommandError e = {});
  // Blocks until published.
  std::pair<Notice, ImportCommandError> wait();
  // Runs `f` once the notice is published (at once when it already is), on the publishing thread.
  void on_published(std::function<void()> f);
  std::pair<Notice, ImportCommandError> published();

 private:
  std::vector<std::function<void()>> waiters_;
};

// The state record: owned folders, then the request registry.
struct ExtractionScopes {
  std::mutex owned_mutex;
  std::set<std::string> owned;

  std::mutex registry_mutex;
  std::map<std::string, std::shared_ptr<ImportRequestState>> running;
  struct Recent {
    ExtractClock::time_point at;
    bool cancelled = false;
  };
  std::map<std::string, Recent> recent;
  std::uint64_t legacy_counter = 0;
};

inline constexpr std::size_t kMaxRecentImportRequests = 128;
inline constexpr std::chrono::seconds kRecentImportRequestAge{300};
inline constexpr std::chrono::milliseconds kProgressInterval{50};

// "legacy-<n>" when absent; else 1 to 128 ASCII letters, digits, "-" or "_".
std::expected<std::string, std::string> validate_import_request_id(
    ExtractionScopes& scopes, const std::optional<std::string>& id);
// The checked destination: the canonical temporary folder joined with the name.
std::expected<std::string, std::string> validate_extraction_dir(const std::string& dest,
                                                                const std::string& temp_folder);
std::expected<void, std::string> remove_extraction_dir_guarded(const std::string& path);

// Registry operations; the caller holds registry_mutex.
std::expected<std::shared_ptr<ImportRequestState>, ImportCommandError> register_import_request(
    ExtractionScopes& s, const std::string& id, ExtractClock::time_point now);
std::expected<std::shared_ptr<ImportRequestState>, ImportCommandError> queue_import_cancellation(
    ExtractionScopes& s, const std::string& id, ExtractClock::time_point now);
void finish_import_request(ExtractionScopes& s, const std::string& id, bool cancelled,
                           ExtractClock::time_point now);

// Sends ImportProgress messages; a send that fails is ignored.
using ProgressSend = std::function<bool(const nlohmann::ordered_json&)>;

// Throttles engine reports to one per 50 ms, the first and the last always passing.
struct ProgressThrottle {
  std::string request_id;
  ProgressSend channel;
  std::function<ExtractClock::time_point()> now;
  ExtractClock::time_point last{};
  void start() { last = now(); }
  void report(std::optional<std::uint64_t> total, std::uint64_t completed);
};

struct ExtractArchiveArgs {
  std::optional<std::string> request_id;
  std::string src;
  std::string dest;
  ExtractLimits limits;
  bool limits_given = false;
  ProgressSend on_progress;  // empty: no progress
};

std::expected<ExtractionResult, ImportCommandError> extract_archive_command(
    ExtractionScopes& scopes, const ExtractHost& host, const std::string& window_label,
    const ExtractArchiveArgs& args);
std::expected<void, ImportCommandError> cancel_archive_extraction_command(
    ExtractionScopes& scopes, const ExtractHost& host, const std::string& window_label,
    const std::string& request_id);
// The two halves of the cancel command, so its waiting needs no thread: the running request to
// wait for (null when there is none), then the reply once its notice is out.
std::expected<std::shared_ptr<ImportRequestState>, ImportCommandError> queue_archive_cancellation(
    ExtractionScopes& scopes, const ExtractHost& host, const std::string& window_label,
    const std::string& request_id);
std::expected<void, ImportCommandError> cancellation_reply(ImportRequestState::Notice notice,
                                                           const ImportCommandError& error);
std::expected<void, std::string> remove_extracted_archive_command(ExtractionScopes& scopes,
                                                                  const ExtractHost& host,
                                                                  const std::string& window_label,
                                                                  const std::string& dest);

// The `limits` argument: an object (null members absent, unknown keys ignored) or an array of
// exactly seven values in key order. Failures are the reason part of the argument error.
std::expected<ExtractLimits, std::string> parse_extract_limits(const nlohmann::json& value);
// Whether the JSON text holds an object with a repeated key (at any depth).
bool json_has_duplicate_key(std::string_view raw);

nlohmann::ordered_json extraction_result_json(const ExtractionResult& r);

// Opens one file of an extraction this session owns for reading, for a copy into an import's
// staging folder. `relative` is "/"-separated inside the folder; no step may be a link, and the
// file must be a regular one. The caller owns and closes the returned descriptor.
std::expected<int, std::string> open_extracted_file(ExtractionScopes& scopes,
                                                    const ExtractHost& host,
                                                    const std::string& dest,
                                                    const std::string& relative);

namespace shell {
class App;
}
// The shell's scope and temporary folder for the extraction commands.
ExtractHost shell_extract_host(shell::App& app);

class CommandTable;
// extract_archive, cancel_archive_extraction, remove_extracted_archive; they use the
// ExtractionScopes state record.
void register_extract_commands(CommandTable& table);

}  // namespace pelmar
