/*
 * Acquire, renew and release work on one lock record per project folder, and each holds the guard
 * file while it reads the record, decides, and writes or deletes. Ownership rests on a random
 * owner id stored in the record and in the lease object, so a renewal or release can tell its own
 * record from one written by a later owner. New content goes to a temporary file that is renamed
 * over the lock. Whether a foreign record may be replaced depends on its heartbeat, the file's
 * modification time and, on the same host, whether its process still runs. The time functions turn
 * clock values into the record's text and back.
 */
#include "agent_channel/lease.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "agent_channel/frame.h"
#include "agent_channel/user_only.h"

namespace pelmar::agent {
namespace {

using Clock = std::chrono::system_clock;

constexpr const char* kGuardBusy =
    "Project lock metadata is busy. Try: wait and retry; after a crashed metadata update, stop all "
    "writers before removing only .dunmarrow.lock.guard.";
constexpr const char* kUnsafeLock =
    "Unsafe project lock metadata. Try: use a regular lock file, not a directory or reparse point.";
constexpr const char* kLockTooLarge =
    "Project lock metadata is too large. Try: inspect it after stopping the writer.";
// Reported when the size check passed but the read still delivered more bytes than the limit.
constexpr const char* kLockGrew = "Project lock metadata grew beyond its limit.";
constexpr const char* kLockUnreadable =
    "Project lock metadata is incomplete or unreadable. Try: wait for the writer or stale "
    "threshold.";
constexpr const char* kNotDirectory = "Choose an existing project directory.";
constexpr const char* kReleased = "This project lease was released. Try: reopen the project.";
constexpr const char* kNoLongerOwns =
    "The desktop no longer owns this project lock. Try: stop editing and reopen the project.";

// A folder that already ends in a slash gets no second one, so "/" gives "/.dunmarrow.lock".
std::string join(const std::string& folder, const char* name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// Days since 1970-01-01 for a civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, which puts the leap day last. For 1970-01-01, y becomes 1969,
  // era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Folds only A to Z, independent of the locale; other bytes must match exactly.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::expected<std::string, std::string> host_name() {
  // The zeroed buffer and the length of one less keep a terminating zero even if the system cuts a
  // long name short.
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return std::unexpected(system_error_text(errno));
  return std::string(buf);
}

Clock::time_point mtime_of(const struct stat& st) {
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}

}  // namespace

// Leases keep a pointer to their environment, so the default one is a static object rather than a
// temporary.
const LeaseEnv& default_lease_env() {
  static const LeaseEnv env;
  return env;
}

// Optional members are left out when unset, not written as null, because the parser refuses a null
// there. Bytes that are not valid UTF-8 are replaced, since dump would otherwise throw on them.
std::string serialize_lease_record(const LeaseRecord& r) {
  nlohmann::ordered_json j;
  j["pid"] = r.pid;
  j["hostname"] = r.hostname;
  j["startedAt"] = r.started_at;
  j["heartbeatAt"] = r.heartbeat_at;
  if (r.owner_id) j["ownerId"] = *r.owner_id;
  if (r.holder) j["holder"] = *r.holder;
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// Gives nullopt unless pid, hostname and both times are present with the right type. Unknown
// members are ignored, and the times are taken as plain text without checking that they parse.
std::optional<LeaseRecord> parse_lease_record(std::string_view text) {
  auto j = parse_strict_json(text);
  if (!j || !j->is_object()) return std::nullopt;
  LeaseRecord r;
  auto pid = j->find("pid");
  // The type and range are checked before the narrowing cast; a negative, fractional or larger
  // than 32-bit pid would otherwise turn into the number of some other process.
  if (pid == j->end() || !pid->is_number_unsigned() || pid->get<std::uint64_t>() > 0xFFFFFFFFull)
    return std::nullopt;
  r.pid = static_cast<std::uint32_t>(pid->get<std::uint64_t>());
  auto str = [&](const char* key, std::string& out) {
    auto it = j->find(key);
    if (it == j->end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  if (!str("hostname", r.hostname) || !str("startedAt", r.started_at) ||
      !str("heartbeatAt", r.heartbeat_at))
    return std::nullopt;
  // An absent optional member is fine, but one of the wrong type makes the whole record
  // unreadable.
  for (auto [key, slot] : {std::pair{"ownerId", &r.owner_id}, std::pair{"holder", &r.holder}}) {
    auto it = j->find(key);
    if (it == j->end()) continue;
    if (!it->is_string()) return std::nullopt;
    *slot = it->get<std::string>();
  }
  return r;
}

std::string format_time_text(Clock::time_point t) {
  auto ns_total =
      std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  std::int64_t secs = ns_total / 1'000'000'000;
  std::int64_t nanos = ns_total % 1'000'000'000;
  // Division rounds toward zero, so times before 1970 need a borrow here and again for the days.
  // Half a second before the epoch gives secs -1 and nanos 500000000, then day -1 and rem 86399:
  // 1969-12-31T23:59:59.5Z.
  if (nanos < 0) {
    nanos += 1'000'000'000;
    --secs;
  }
  std::int64_t days = secs / 86400;
  std::int64_t rem = secs % 86400;
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  // civil_from_days
  std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The corrections take out the leap days gathered so far in the 400-year era, so that dividing
  // by 365 gives the right year even on the last day of a leap year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts months from March as 0, so 9 is December and 10 is January; January and February
  // then belong to the next calendar year.
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld", static_cast<long long>(y),
                m, d, static_cast<long long>(rem / 3600), static_cast<long long>((rem / 60) % 60),
                static_cast<long long>(rem % 60));
  std::string out(buf);
  // Padding to nine digits comes before trimming: 120 ms prints as 120000000 and ends up as ".12",
  // while 100 ns keeps its leading zeros as ".0000001".
  if (nanos != 0) {
    char frac[16];
    std::snprintf(frac, sizeof frac, "%09lld", static_cast<long long>(nanos));
    std::string f(frac);
    while (!f.empty() && f.back() == '0') f.pop_back();
    out += "." + f;
  }
  return out + "Z";
}

std::optional<Clock::time_point> parse_time_text(std::string_view s) {
  // Checks the length itself, so it can be called with a position near or past the end of the
  // text.
  auto digits = [&](std::size_t pos, std::size_t n, int& out) {
    if (pos + n > s.size()) return false;
    out = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      out = out * 10 + (s[i] - '0');
    }
    return true;
  };
  int year, month, day, hour, minute, second;
  // The size test must come before the first direct index; 20 characters is the shortest complete
  // form, such as 2026-03-04T05:06:07Z.
  if (!digits(0, 4, year) || s.size() < 20 || s[4] != '-' || !digits(5, 2, month) || s[7] != '-' ||
      !digits(8, 2, day) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') ||
      !digits(11, 2, hour) || s[13] != ':' || !digits(14, 2, minute) || s[16] != ':' ||
      !digits(17, 2, second))
    return std::nullopt;
  static const int mdays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // Month is checked before it indexes the table. Second 60 is accepted for leap seconds and
  // simply counts on into the next minute.
  if (month < 1 || month > 12 || day < 1 || day > mdays[month - 1] ||
      (month == 2 && day == 29 && !leap) || hour > 23 || minute > 59 || second > 60)
    return std::nullopt;
  std::size_t pos = 19;
  std::int64_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    std::size_t start = pos;
    // The first digit is worth 100 ms, so ".5" adds 500000000 ns. After nine digits the scale
    // reaches zero and further digits are read but add nothing.
    std::int64_t scale = 100'000'000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      nanos += (s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return std::nullopt;
  }
  // A time without a zone is refused, because it names no definite instant.
  if (pos >= s.size()) return std::nullopt;
  std::int64_t offset = 0;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    int oh, om;
    if (!digits(pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !digits(pos + 4, 2, om) || oh > 23 || om > 59)
      return std::nullopt;
    // The offset is subtracted further down: 07:06:07+02:00 has offset 7200 and becomes 05:06:07
    // UTC.
    offset = (oh * 3600 + om * 60) * (s[pos] == '+' ? 1 : -1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  std::int64_t secs =
      days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
      hour * 3600 + minute * 60 + second - offset;
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      std::chrono::seconds(secs) + std::chrono::nanoseconds(nanos)));
}

MetadataGuard::~MetadataGuard() {
  // A moved-from guard holds -1 and must not delete the file that its successor still relies on.
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
}

// Exclusion comes from creating the file, not from a lock on the descriptor. A file left behind by
// a crash therefore blocks everyone until it is removed by hand. At least one attempt is made even
// with a zero wait, and the deadline uses the steady clock so that clock changes do not stretch
// it.
std::expected<MetadataGuard, std::string> lock_metadata_guard(const std::string& folder,
                                                              const LeaseEnv& env) {
  std::string path = join(folder, kLockGuardName);
  auto deadline = std::chrono::steady_clock::now() + env.guard_wait;
  for (;;) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return MetadataGuard(fd, path);
    if (errno != EEXIST) return std::unexpected(system_error_text(errno));
    if (std::chrono::steady_clock::now() >= deadline) return std::unexpected(kGuardBusy);
    std::this_thread::sleep_for(env.guard_pause);
  }
}

// A missing file is a successful read of kind absent, and malformed content one of kind
// unreadable; the error side is for files that are refused or cannot be read.
std::expected<LockFileRead, std::string> read_lease_record(const std::string& lock_path) {
  struct stat st {};
  if (::lstat(lock_path.c_str(), &st) != 0) {
    if (errno == ENOENT) return LockFileRead{};
    return std::unexpected(system_error_text(errno));
  }
  if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) return std::unexpected(kUnsafeLock);
  if (st.st_size > static_cast<off_t>(kLockRecordLimit)) return std::unexpected(kLockTooLarge);
  // O_NOFOLLOW refuses a link put in place after the lstat, and O_NONBLOCK keeps the open from
  // hanging if the path is a FIFO with no writer.
  int fd = ::open(lock_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(system_error_text(errno));
  std::string bytes;
  char buf[8192];
  // Reads up to one byte past the limit, 65537 in all, which is enough to notice a file that grew
  // after its size was checked.
  while (bytes.size() <= kLockRecordLimit) {
    ssize_t n = ::read(fd, buf, std::min(sizeof buf, kLockRecordLimit + 1 - bytes.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first because close may overwrite errno.
      int err = errno;
      ::close(fd);
      return std::unexpected(system_error_text(err));
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (bytes.size() > kLockRecordLimit) return std::unexpected(kLockGrew);
  LockFileRead out;
  out.modified = mtime_of(st);
  if (auto r = parse_lease_record(bytes)) {
    out.kind = LockFileRead::Kind::present;
    out.record = std::move(*r);
  } else {
    out.kind = LockFileRead::Kind::unreadable;
  }
  return out;
}

// The caller must hold the metadata guard. The temporary file lies in the same folder so that the
// rename stays on one filesystem and swaps the whole record in one step; readers meet the old
// record or the new one, not half of either.
std::expected<void, std::string> write_lease_record(const std::string& folder,
                                                    const LeaseRecord& record) {
  auto token = random_hex_token();
  if (!token) return std::unexpected(token.error());
  std::string temp = join(folder, kLockFileName) + "." + *token + ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(system_error_text(errno));
  auto fail = [&](int err) -> std::expected<void, std::string> {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(system_error_text(err));
  };
  std::string bytes = serialize_lease_record(record);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    // A write may take only part of the bytes, so the loop goes on from where it stopped.
    done += static_cast<std::size_t>(n);
  }
  // The data is flushed before the rename, so that a system crash does not leave the lock name
  // pointing at content that never reached the disk.
  if (::fsync(fd) != 0) return fail(errno);
  int rc = ::close(fd);
  // Cleared even when close failed, so that the cleanup does not close the same number twice.
  fd = -1;
  if (rc != 0) return fail(errno);
  if (::rename(temp.c_str(), join(folder, kLockFileName).c_str()) != 0) return fail(errno);
  return {};
}

bool process_is_alive(std::uint32_t pid) {
  // Beyond INT_MAX the id would turn into kill(-1), which addresses every process.
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) return false;
  // Signal 0 only tests for existence; EPERM means the process exists but belongs to another user.
  if (::kill(static_cast<pid_t>(pid), 0) != 0) return errno == EPERM;
  // A zombie has exited and only waits for its parent to collect it; its lock is stale.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The command name stands in parentheses and may itself contain spaces or parentheses, so the
  // state letter is found from the last one: in "42 (a) b) Z 1" it is the Z. If the file cannot be
  // read or parsed, the process counts as alive.
  auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return true;
  char state = line[close + 2];
  return state != 'Z' && state != 'X';
}

std::expected<std::string, std::string> canonical_folder(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return std::unexpected(system_error_text(errno));
  std::string out(real);
  std::free(real);
  return out;
}

std::expected<std::unique_ptr<ProjectLease>, std::string> acquire_project_lease(
    const std::string& folder, const LeaseEnv& env) {
  if (auto ok = require_local_absolute_path(folder); !ok) return std::unexpected(ok.error());
  auto canon = canonical_folder(folder);
  if (!canon) return std::unexpected(canon.error());
  // Resolving links can lead to a different path than the one given, so the result is checked as
  // well.
  if (auto ok = require_local_absolute_path(*canon); !ok) return std::unexpected(ok.error());
  struct stat st {};
  if (::stat(canon->c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return std::unexpected(kNotDirectory);
  auto host = host_name();
  if (!host) return std::unexpected(host.error());

  // Held until the function returns. Without it two processes could both judge an old record stale
  // and both take the folder.
  auto guard = lock_metadata_guard(*canon, env);
  if (!guard) return std::unexpected(guard.error());
  auto read = read_lease_record(join(*canon, kLockFileName));
  if (!read) return std::unexpected(read.error());
  auto now = env.now();
  if (read->kind == LockFileRead::Kind::unreadable) {
    // No heartbeat can be read, so the file's age decides. A modification time in the future
    // counts as recent, and an age of exactly stale_after is still refused.
    if (read->modified > now || now - read->modified <= env.stale_after)
      return std::unexpected(kLockUnreadable);
  } else if (read->kind == LockFileRead::Kind::present) {
    const auto& rec = read->record;
    if (auto hb = parse_time_text(rec.heartbeat_at)) {
      // The heartbeat counts for at most five seconds more than the file's own time by default.
      // One dated an hour ahead in a file 40 s old is treated as 35 s old, which is past the 30 s
      // threshold.
      auto effective = std::min(*hb, read->modified + env.mtime_allowance);
      bool stale = now - effective > env.stale_after;
      // A pid means something only on its own host, so the process test runs only when the names
      // match.
      bool dead_here = ascii_iequal(rec.hostname, *host) && !process_is_alive(rec.pid);
      if (!stale && !dead_here)
        return std::unexpected("Project is locked by " + rec.holder.value_or("another writer") +
                               " (pid " + std::to_string(rec.pid) + " on " + rec.hostname +
                               "). Try: wait for that writer to finish or open read-only.");
    }
  }
  auto owner = random_hex_token();
  if (!owner) return std::unexpected(owner.error());
  LeaseRecord record;
  record.pid = static_cast<std::uint32_t>(::getpid());
  record.hostname = *host;
  record.started_at = record.heartbeat_at = format_time_text(now);
  record.owner_id = *owner;
  record.holder = "desktop";
  if (auto ok = write_lease_record(*canon, record); !ok) return std::unexpected(ok.error());
  // The lease stores the address of env, so a caller's own environment must outlive the lease.
  return std::make_unique<ProjectLease>(*canon, std::move(record), &env);
}

std::expected<void, std::string> ProjectLease::renew(
    std::optional<std::chrono::milliseconds> min_interval) {
  if (released_) return std::unexpected(kReleased);
  auto guard = lock_metadata_guard(folder_, *env_);
  if (!guard) return std::unexpected(guard.error());
  auto read = read_lease_record(join(folder_, kLockFileName));
  if (!read) return std::unexpected(read.error());
  // Compared by owner id, because pid and hostname could also match another lease of this same
  // process.
  if (read->kind != LockFileRead::Kind::present || !read->record.owner_id || !record_.owner_id ||
      *read->record.owner_id != *record_.owner_id)
    return std::unexpected(kNoLongerOwns);
  auto now = env_->now();
  auto previous = parse_time_text(record_.heartbeat_at);
  // Comes after the ownership check, so even a renewal that writes nothing reports a lost lock. If
  // the clock was set back, the interval does not apply and a write follows.
  if (min_interval && previous && now >= *previous && now - *previous < *min_interval) return {};
  auto prev = previous.value_or(now);
  // The heartbeat always advances, by 1 ms if the clock has not passed the previous value.
  auto next = now > prev ? now : prev + std::chrono::milliseconds(1);
  // Works on a copy, so a failed write leaves the lease holding its last written heartbeat.
  LeaseRecord copy = record_;
  copy.heartbeat_at = format_time_text(next);
  if (auto ok = write_lease_record(folder_, copy); !ok) return ok;
  record_ = std::move(copy);
  return {};
}

// A second call after success does nothing. After an error released_ stays false and the call can
// be repeated. If the record now belongs to someone else, the file is left alone and the lease
// still counts as released.
std::expected<void, std::string> ProjectLease::release() {
  if (released_) return {};
  auto guard = lock_metadata_guard(folder_, *env_);
  if (!guard) return std::unexpected(guard.error());
  std::string path = join(folder_, kLockFileName);
  auto read = read_lease_record(path);
  if (!read) return std::unexpected(read.error());
  if (read->kind == LockFileRead::Kind::present && read->record.owner_id && record_.owner_id &&
      *read->record.owner_id == *record_.owner_id) {
    if (::unlink(path.c_str()) != 0) return std::unexpected(system_error_text(errno));
  }
  released_ = true;
  return {};
}

// Errors are dropped here, and the call can block for up to guard_wait; callers that need the
// outcome should call release themselves first.
ProjectLease::~ProjectLease() { (void)release(); }

}  // namespace pelmar::agent
