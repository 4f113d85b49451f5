// The project lease: ".dunmarrow.lock" names the one writer of a project folder, refreshed by a
// heartbeat; every read-decide-write step on it runs under the exclusive ".dunmarrow.lock.guard".
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pelmar::agent {

constexpr const char* kLockFileName = ".dunmarrow.lock";
constexpr const char* kLockGuardName = ".dunmarrow.lock.guard";
constexpr std::size_t kLockRecordLimit = 65536;

// Clock and waits, injectable so tests can age a record without sleeping 30 seconds.
struct LeaseEnv {
  std::function<std::chrono::system_clock::time_point()> now = [] {
    return std::chrono::system_clock::now();
  };
  std::chrono::milliseconds guard_wait{1500};
  std::chrono::milliseconds guard_pause{10};
  std::chrono::seconds stale_after{30};
  std::chrono::seconds mtime_allowance{5};
};

const LeaseEnv& default_lease_env();

struct LeaseRecord {
  std::uint32_t pid = 0;
  std::string hostname;
  std::string started_at;
  std::string heartbeat_at;
  std::optional<std::string> owner_id;
  std::optional<std::string> holder;
};

// Compact JSON in declared member order, followed by one line feed.
std::string serialize_lease_record(const LeaseRecord& record);
std::optional<LeaseRecord> parse_lease_record(std::string_view text);

// RFC 3339 in UTC, nanoseconds only when not zero (trailing zeros removed).
std::string format_time_text(std::chrono::system_clock::time_point t);
// Any RFC 3339 date-time with any offset.
std::optional<std::chrono::system_clock::time_point> parse_time_text(std::string_view text);

struct LockFileRead {
  enum class Kind { absent, present, unreadable } kind = Kind::absent;
  LeaseRecord record;
  std::chrono::system_clock::time_point modified{};
};

std::expected<LockFileRead, std::string> read_lease_record(const std::string& lock_path);
std::expected<void, std::string> write_lease_record(const std::string& folder,
                                                    const LeaseRecord& record);

// The guard file; dropping it closes and deletes the file.
class MetadataGuard {
 public:
  MetadataGuard(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  MetadataGuard(MetadataGuard&& o) noexcept
      : fd_(std::exchange(o.fd_, -1)), path_(std::move(o.path_)) {}
  MetadataGuard& operator=(MetadataGuard&&) = delete;
  ~MetadataGuard();

 private:
  int fd_ = -1;
  std::string path_;
};

std::expected<MetadataGuard, std::string> lock_metadata_guard(const std::string& folder,
                                                              const LeaseEnv& env);

bool process_is_alive(std::uint32_t pid);

// The editor's held lease; dropping it releases it (the lock file goes only while it still
// names this owner).
class ProjectLease {
 public:
  ProjectLease(std::string folder, LeaseRecord record, const LeaseEnv* env)
      : folder_(std::move(folder)), record_(std::move(record)), env_(env) {}
  ProjectLease(const ProjectLease&) = delete;
  ProjectLease& operator=(const ProjectLease&) = delete;
  ~ProjectLease();

  const std::string& folder() const { return folder_; }
  const LeaseRecord& record() const { return record_; }
  bool released() const { return released_; }

  std::expected<void, std::string> renew(std::optional<std::chrono::milliseconds> min_interval);
  std::expected<void, std::string> release();

 private:
  std::string folder_;
  LeaseRecord record_;
  const LeaseEnv* env_;
  bool released_ = false;
};

std::expected<std::unique_ptr<ProjectLease>, std::string> acquire_project_lease(
    const std::string& folder, const LeaseEnv& env = default_lease_env());

inline std::expected<void, std::string> renew_project_lease(
    ProjectLease& lease, std::optional<std::chrono::milliseconds> min_interval) {
  return lease.renew(min_interval);
}

// realpath, with the system's error text.
std::expected<std::string, std::string> canonical_folder(const std::string& path);

}  // namespace pelmar::agent
