// Preview copies: the course as plain files in a fresh folder that the default browser opens.
//
// The editor begins a copy, writes it file by file (its launch page "index.html" last) and asks
// for it to be opened. Copies live under the per-user private temporary folder, not /tmp, so no
// other local user can plant or swap files before the browser reads them; the root is created
// 0700 and owner-checked on every use. Copies are removed at start, at the 33rd copy of a run and
// at exit; the clean-up touches only folders that carry the marker file.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pelmar {

class CommandTable;

inline constexpr const char* kPreviewMarkerName = ".dunmarrow-preview";
inline constexpr const char* kPreviewRootPrefix = "dunmarrow-preview-";
inline constexpr std::size_t kPreviewRootIdentifierChars = 80;
inline constexpr std::uint64_t kMaxPreviewFileBytes = 1073741824ull;  // 1 GiB
inline constexpr std::uint64_t kMaxPreviewCopyBytes = 4294967296ull;  // 4 GiB
inline constexpr std::uint64_t kMaxPreviewFiles = 20000;
inline constexpr std::size_t kMaxPreviewCopies = 32;
inline constexpr std::size_t kMaxPreviewPathChars = 400;

namespace preview_browser_text {
inline constexpr const char* kOtherWindow =
    "Open in browser is available only in the main editor window.";
inline constexpr const char* kBusy = "The preview copy is busy. Try again.";
inline constexpr const char* kRootNotCreated = "The temporary preview folder could not be created.";
inline constexpr const char* kRootNotPlain =
    "The temporary preview folder is not a plain folder; nothing was written.";
inline constexpr const char* kNotNamed = "The preview copy could not be named.";
inline constexpr const char* kFolderNotCreated = "The preview folder could not be created.";
inline constexpr const char* kFolderNotPrepared = "The preview folder could not be prepared.";
inline constexpr const char* kNoName = "The preview file was sent without its name.";
inline constexpr const char* kMalformedName = "The preview file name was malformed.";
inline constexpr const char* kNotBytes = "The preview file was not sent as bytes.";
inline constexpr const char* kUnsafeName = "The preview copy refused an unsafe file name: ";
inline constexpr const char* kExpired =
    "This preview copy has expired. Open it in the browser again.";
inline constexpr const char* kTooLarge = "The course is too large to open as a preview copy.";
inline constexpr const char* kSubfolderNotCreated = "A preview folder could not be created for ";
inline constexpr const char* kClash =
    "The preview copy refused a file name that clashes with another: ";
inline constexpr const char* kNotWritten = "The preview copy could not write ";
inline constexpr const char* kIncomplete = "The preview copy is incomplete; it was not opened.";
inline constexpr const char* kUnrepresentable = "The preview folder name cannot be represented.";
inline constexpr const char* kBrowserFailed =
    "Your default browser could not be opened. The preview copy was written but not shown.";
}  // namespace preview_browser_text

struct PreviewCopy {
  std::string folder;
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  bool complete = false;
};

// What the copies need of the system; every member has a working default.
struct PreviewCopyHost {
  // The per-user private temporary folder (default: private_temp_dir).
  std::function<std::expected<std::string, std::string>()> temp_folder;
  // 16 bytes from the operating system's random source (default: getrandom).
  std::function<std::expected<std::array<std::uint8_t, 16>, std::string>()> random;
  // Opens a file with its default program (default: the shell's GIO opener).
  std::function<std::expected<void, std::string>(const std::string&)> open_file;
};

// The managed state record.
struct PreviewCopies {
  std::string root_name;  // "dunmarrow-preview-" + the sanitised application identifier
  PreviewCopyHost host;
  std::mutex mutex;
  std::unordered_map<std::string, PreviewCopy> sessions;
};

// "dunmarrow-preview-" + identifier with every character but ASCII letters, digits, "." and "-"
// replaced by "_", the identifier cut to 80 characters.
std::string preview_root_name(std::string_view identifier);

// Creates the record (defaults filled in for empty host members) and removes earlier copies.
std::shared_ptr<PreviewCopies> preview_copies_new(std::string_view identifier,
                                                  PreviewCopyHost host = {});
// The root folder's path (temporary folder joined with the root name).
std::expected<std::string, std::string> preview_copies_root(PreviewCopies& copies);
// Removes every marked copy folder under the root, then the root when it is empty.
void clean_preview_copies(PreviewCopies& copies);
// At exit: forgets every session and runs the clean-up.
void remove_all_preview_copies(PreviewCopies& copies);

// Percent-decoding of x-preview-path: "%" needs two hexadecimal digits, the result valid UTF-8.
std::optional<std::string> decode_preview_path(std::string_view encoded);
// The file-name rules of a copy; false when the path is unsafe.
bool check_preview_copy_path(std::string_view path);
// Tab or 0x20..0x7E only.
bool valid_preview_header_value(std::string_view value);
// The size limits for one more file of `size` bytes.
bool within_preview_copy_limits(const PreviewCopy& copy, std::uint64_t size);

std::expected<std::string, std::string> begin_preview_copy(PreviewCopies& copies);

struct PreviewWriteRequest {
  const std::map<std::string, std::string>* headers = nullptr;  // lower-case names
  const std::vector<std::uint8_t>* body = nullptr;              // nullptr: not sent as bytes
};
std::expected<void, std::string> write_preview_copy_file(PreviewCopies& copies,
                                                         const PreviewWriteRequest& request);

// folder/index.html of a complete copy.
std::expected<std::string, std::string> preview_copy_index_path(PreviewCopies& copies,
                                                                const std::string& session);
std::expected<void, std::string> open_preview_copy(PreviewCopies& copies,
                                                   const std::string& session);

// preview_browser_begin, preview_browser_write and preview_browser_open.
void register_preview_browser_commands(CommandTable& table);

}  // namespace pelmar
