/*
 * Finds course folders by walking the projects folders through open directory descriptors. A
 * folder counts as a course when it holds a regular course.zoz.json and a regular .pelmar or
 * .course file; course_file_in makes that test both for the walk and for open_project. One Walk is
 * carried over all roots, so the visit count, the result limit and the truncated flag apply to the
 * whole listing, not to each root.
 */
#include "projects.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "agent_channel/lease.h"

namespace pelmar::mcp {
namespace {

constexpr std::size_t kVisitLimit = 20000;  // folders looked at, so a huge tree stays cheap

// `out` is written only on success; on failure it keeps what the caller put there.
bool regular_at(int dir, const char* name, struct stat* out = nullptr) {
  struct stat st {};
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
  if (out) *out = st;
  return true;
}

std::string utc_text(const timespec& t) {
  std::tm tm{};
  ::gmtime_r(&t.tv_sec, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::vector<std::string> entries(int dir) {
  std::vector<std::string> names;
  // closedir also closes the descriptor given to fdopendir, so a copy is handed over and the
  // caller's `dir` stays open.
  int copy = ::dup(dir);
  if (copy < 0) return names;
  DIR* d = ::fdopendir(copy);
  if (!d) {
    ::close(copy);
    return names;
  }
  while (auto* e = ::readdir(d)) names.emplace_back(e->d_name);
  ::closedir(d);
  // readdir has no fixed order; sorting makes the chosen course file and the listing order
  // repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

// A lock another live process holds. The record is read without following a link and only
// when it is small.
bool held_by_other(int dir, std::uint32_t editor_pid) {
  // O_NONBLOCK keeps the open from hanging on a FIFO of this name. Anything but a small regular
  // file leaves `text` empty for the parser.
  int fd = ::openat(dir, agent::kLockFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  std::string text;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      st.st_size <= static_cast<off_t>(agent::kLockRecordLimit)) {
    text.resize(static_cast<std::size_t>(st.st_size));
    ssize_t n = ::read(fd, text.data(), text.size());
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  ::close(fd);
  auto record = agent::parse_lease_record(text);
  return record && record->pid != editor_pid && agent::process_is_alive(record->pid);
}

struct Walk {
  std::uint32_t editor_pid;
  ProjectListing out;
  std::size_t visited = 0;

  void folder(int dir, const std::string& path, int depth) {
    // The 20000th folder is still examined; the next one sets the flag and ends the walk.
    if (out.truncated || ++visited > kVisitLimit) {
      out.truncated = true;
      return;
    }
    if (auto course = course_file_in(dir)) {
      struct stat st {};
      regular_at(dir, "course.zoz.json", &st);
      auto slash = path.rfind('/');
      out.projects.push_back({path.substr(slash + 1), path, path + "/" + *course,
                              utc_text(st.st_mtim), held_by_other(dir, editor_pid)});
      // The flag also stops the loops further up the recursion and the loop over roots.
      if (out.projects.size() >= kProjectLimit) out.truncated = true;
      return;  // a course folder's own folders are its assets, not more courses
    }
    // A root has depth 0, so root/a/b/c is still tested as a course but its subfolders are not
    // opened.
    if (depth >= kProjectDepth) return;
    for (const auto& name : entries(dir)) {
      if (name.empty() || name[0] == '.') continue;
      int child =
          ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
      if (child < 0) continue;  // links, files and unreadable folders alike
      folder(child, path + "/" + name, depth + 1);
      ::close(child);
      if (out.truncated) return;
    }
  }
};

}  // namespace

std::optional<std::string> course_file_in(int dir) {
  if (!regular_at(dir, "course.zoz.json")) return std::nullopt;
  std::optional<std::string> older;
  for (const auto& name : entries(dir)) {
    // The first .pelmar in name order returns at once, while a .course is only remembered:
    // a.course and z.pelmar give z.pelmar. The length test rules out a name that is just the
    // extension.
    if (name.size() > 7 && name.ends_with(".pelmar") && regular_at(dir, name.c_str())) return name;
    if (!older && name.size() > 7 && name.ends_with(".course") && regular_at(dir, name.c_str()))
      older = name;
  }
  return older;
}

ProjectListing find_course_folders(const AllowedFolders& roots, std::uint32_t editor_pid) {
  Walk walk{editor_pid, {}, 0};
  for (const auto& root : roots.folders) {
    int dir = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A root that cannot be opened is skipped, and the others are still listed.
    if (dir < 0) continue;
    walk.folder(dir, root, 0);
    ::close(dir);
    if (walk.out.truncated) break;
  }
  return walk.out;
}

}  // namespace pelmar::mcp
