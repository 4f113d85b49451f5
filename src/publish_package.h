// A published package on its way to the author's disk: the page streams the zip into a file the
// host prepares in its private temporary folder (through fs.open and fs.write), the host hashes
// it, and once the author has chosen a place in the save dialog the host copies it there. The
// package never has to sit whole in the page.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>

namespace pelmar {

class CommandTable;
namespace shell {
class App;
}

inline constexpr const char* kStagedPackagePrefix = "dunmarrow-publish-";

namespace publish_package_text {
inline constexpr const char* kOtherWindow =
    "Publishing is available only in the main editor window.";
inline constexpr const char* kNotPrepared = "The package file could not be prepared: ";
inline constexpr const char* kNotStaged = "That file is not a package this editor prepared.";
inline constexpr const char* kGone = "The prepared package is no longer there. Build it again.";
inline constexpr const char* kNotRead = "The prepared package could not be read: ";
inline constexpr const char* kTargetNotChosen =
    "Choose where to save the package in the save dialog first.";
inline constexpr const char* kNotSaved = "The package could not be saved: ";
}  // namespace publish_package_text

struct StagedDigest {
  std::uint64_t size = 0;
  std::string sha256;  // lower-case hexadecimal
};

// A prepared package opened for reading, with its size at that moment; closed with the object.
class StagedPackageFile {
 public:
  StagedPackageFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  StagedPackageFile(StagedPackageFile&& other) noexcept
      : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}
  StagedPackageFile& operator=(StagedPackageFile&&) = delete;
  StagedPackageFile(const StagedPackageFile&) = delete;
  ~StagedPackageFile();
  int fd() const { return fd_; }
  std::uint64_t size() const { return size_; }

 private:
  int fd_;
  std::uint64_t size_;
};

// A new, empty 0600 file "dunmarrow-publish-<32 hex>.zip" in the private temporary folder, added
// to the file-system scope so the page can write it.
std::expected<std::string, std::string> stage_publish_package(shell::App& app);
// The size and SHA-256 of a prepared package.
std::expected<StagedDigest, std::string> staged_package_digest(shell::App& app,
                                                               const std::string& path);
// Copies a prepared package to a target the save dialog granted: written beside it under a
// temporary name, synced, renamed into place and the folder synced.
std::expected<void, std::string> save_staged_package(shell::App& app, const std::string& path,
                                                     const std::string& target);

// Opens a prepared package to send it elsewhere piece by piece.
std::expected<StagedPackageFile, std::string> open_staged_package(shell::App& app,
                                                                  const std::string& path);

// At exit: removes the prepared packages this process made (another instance keeps its own).
void remove_staged_packages();

void register_publish_package_commands(CommandTable& table);

}  // namespace pelmar
