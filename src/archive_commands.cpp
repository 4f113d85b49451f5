#include "archive_commands.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "agent_channel/user_only.h"
#include "commands.h"
#include "course_archive_format.h"
#include "course_file.h"
#include "shell/fs_scope.h"

namespace pelmar {

namespace {

constexpr const char* kNotAuthorized = "The project folder is not authorized in this session.";
constexpr const char* kEntryLimit = "Project snapshot entry limit exceeded";
constexpr const char* kByteLimit = "Project snapshot byte limit exceeded";

std::string ascii_lower(std::string text) {
  for (auto& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool starts_with(const std::string& text, const std::string& head) {
  return text.rfind(head, 0) == 0;
}
bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Absolute and no ".." component; archive paths are Linux paths split on "/" only.
bool absolute_without_parent_segments(const std::string& path) {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return false;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t next = path.find('/', at);
    if (next == std::string::npos) next = path.size();
    if (path.compare(at, next - at, "..") == 0 && next - at == 2) return false;
    at = next + 1;
  }
  return true;
}

std::string errno_text() { return system_error_text(errno); }

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

bool skipped_at_root(const std::string& name) {
  return name == ".dunmarrow.lock" || name == ".dunmarrow.lock.guard" ||
         (starts_with(name, ".dunmarrow.lock.") && ends_with(name, ".tmp"));
}

// Text that may stand in a JSON reply: characters it cannot hold become U+FFFD.
Json text_reply(const std::string& text) {
  return Json::parse(Json(text).dump(-1, ' ', false, Json::error_handler_t::replace));
}

}  // namespace

std::expected<ArchiveFormatConfig, std::string> parse_archive_format_config(
    const std::string& text) {
  Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::unexpected(std::string("not a JSON object"));
  auto ext = j.find("extension");
  auto legacy = j.find("legacyExtensions");
  auto version = j.find("formatVersion");
  if (ext == j.end() || !ext->is_string() || ext->get<std::string>().empty() || legacy == j.end() ||
      !legacy->is_array() || version == j.end() || !version->is_number_integer()) {
    return std::unexpected(std::string("missing or mistyped keys"));
  }
  ArchiveFormatConfig config{ext->get<std::string>(), {}, version->get<int>()};
  for (const auto& l : *legacy) {
    if (!l.is_string() || l.get<std::string>().empty())
      return std::unexpected(std::string("bad legacy extension"));
    config.legacy_extensions.push_back(l.get<std::string>());
  }
  return config;
}

const ArchiveFormatConfig& archive_format_config() {
  static const ArchiveFormatConfig config = [] {
    auto parsed = parse_archive_format_config(kCourseArchiveFormatJson);
    if (!parsed) {
      std::fprintf(stderr, "valid course-archive-format.json\n");
      std::abort();
    }
    return *parsed;
  }();
  return config;
}

const std::vector<std::string>& startup_archive_extensions() {
  static const std::vector<std::string> extensions = [] {
    const auto& config = archive_format_config();
    std::vector<std::string> out{config.extension};
    out.insert(out.end(), config.legacy_extensions.begin(), config.legacy_extensions.end());
    return out;
  }();
  return extensions;
}

std::optional<std::string> pending_startup_archive_from_args(const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (auto path = launch_file_candidate(args[i], startup_archive_extensions())) return path;
  }
  return std::nullopt;
}

bool set_pending_startup_archive(PendingStartupArchive& state, const std::string& path) {
  auto accepted = launch_file_candidate(path, startup_archive_extensions());
  if (!accepted) return false;
  std::lock_guard lock(state.mutex);
  state.path = *accepted;
  return true;
}

std::optional<std::string> take_pending_archive(PendingStartupArchive& state) {
  std::lock_guard lock(state.mutex);
  auto out = std::move(state.path);
  state.path.reset();
  return out;
}

// --- Project folder preflight ------------------------------------------------------------

std::expected<void, std::string> walk_project_snapshot(int folder_fd, const std::string& prefix,
                                                       SnapshotCounters& counters) {
  int listing = ::dup(folder_fd);
  DIR* dir = listing < 0 ? nullptr : ::fdopendir(listing);
  if (dir == nullptr) {
    std::string error = errno_text();
    if (listing >= 0) ::close(listing);
    return std::unexpected("Cannot read project directory: " + error);
  }
  std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
  ::rewinddir(dir);
  const bool root = prefix.empty();
  while (true) {
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) return std::unexpected("Cannot inspect directory entry: " + errno_text());
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!shell::is_valid_utf8(name)) {
      return std::unexpected(
          std::string("Project folder contains a file name that is not valid UTF-8."));
    }
    struct stat st {};
    if (::fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return std::unexpected("Cannot inspect project entry " + name + ": " + errno_text());
    }
    if (S_ISLNK(st.st_mode)) {
      return std::unexpected("Project folder contains a symbolic link or junction (" + name +
                             "); links cannot be archived.");
    }
    if (root && skipped_at_root(name)) continue;
    if (name.find(".tmp-") != std::string::npos) continue;
    if (S_ISDIR(st.st_mode)) {
      // The crash-recovery copy belongs to this machine's session; an archive never carries it.
      if (root && name == "recovery") continue;
      if (root && name != "assets" && name != "history") {
        return std::unexpected("Project folder contains an unexpected directory (" + name + ").");
      }
      Fd child(::openat(folder_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (child.fd < 0) return std::unexpected("Cannot read project directory: " + errno_text());
      if (auto ok = walk_project_snapshot(child.fd, root ? name : prefix + "/" + name, counters);
          !ok)
        return ok;
      continue;
    }
    if (++counters.entries > kSnapshotMaxEntries) return std::unexpected(std::string(kEntryLimit));
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > kSnapshotMaxFileBytes ||
        size > kSnapshotMaxTotalBytes - std::min(counters.bytes, kSnapshotMaxTotalBytes)) {
      return std::unexpected(std::string(kByteLimit));
    }
    counters.bytes += size;
  }
  return {};
}

std::expected<void, std::string> preflight_project_folder(const std::string& folder) {
  if (!absolute_without_parent_segments(folder)) {
    return std::unexpected(
        std::string("Project folder path must be an absolute path without parent segments."));
  }
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0)
    return std::unexpected("Cannot inspect project folder: " + errno_text());
  if (!S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) {
    return std::unexpected(std::string(
        "Choose a regular local project folder; linked or redirected folders cannot be archived."));
  }
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.fd < 0) return std::unexpected("Cannot read project directory: " + errno_text());
  SnapshotCounters counters;
  return walk_project_snapshot(fd.fd, "", counters);
}

// --- Archive save path -------------------------------------------------------------------

bool is_project_folder(const std::string& folder) {
  static const char* const markers[] = {"course.zoz.json",   "project.json",
                                        "history/log.jsonl", "history/save-state.json",
                                        ".dunmarrow.lock",   ".dunmarrow.lock.guard"};
  for (const char* marker : markers) {
    struct stat st {};
    if (::lstat(join_path(folder, marker).c_str(), &st) == 0 &&
        !(S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode))) {
      return true;
    }
  }
  return false;
}

std::optional<std::string> find_enclosing_project(const std::string& target) {
  auto walk = [](std::optional<std::string> folder) -> std::optional<std::string> {
    for (; folder; folder = parent_of(*folder)) {
      if (is_project_folder(*folder)) return folder;
      if (*folder == "/") break;
    }
    return std::nullopt;
  };
  if (auto found = walk(parent_of(target))) return found;
  for (auto folder = parent_of(target); folder; folder = parent_of(*folder)) {
    if (auto canon = canonical_path(*folder)) return walk(*canon);
    if (*folder == "/") break;
  }
  return std::nullopt;
}

std::expected<std::string, std::string> check_archive_save_path(
    const std::string& target, const std::optional<std::string>& active_project_dir) {
  const std::string& extension = archive_format_config().extension;
  if (!absolute_without_parent_segments(target)) {
    return std::unexpected(
        std::string("Choose an absolute local file path for the course archive."));
  }
  const std::string name = file_name_of(target);
  const auto dot = name.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (dot == std::string::npos || !shell::is_valid_utf8(ext) ||
      ascii_lower(ext) != ascii_lower(extension)) {
    return std::unexpected("Course archives must use the ." + extension + " file extension.");
  }
  auto parent = parent_of(target);
  if (!parent)
    return std::unexpected(std::string("Choose a destination folder for the course archive."));
  struct stat st {};
  if (::lstat(parent->c_str(), &st) != 0) {
    return std::unexpected("Cannot inspect archive destination folder: " + errno_text());
  }
  if (!S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) {
    return std::unexpected(
        std::string("Choose a regular local destination folder; linked or redirected folders are "
                    "not accepted."));
  }
  if (::lstat(target.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode))) {
    return std::unexpected(std::string(
        "The destination path is a folder or link and cannot be overwritten as an archive."));
  }
  auto canon = canonical_path(*parent);
  if (!canon) return std::unexpected("Cannot resolve destination folder: " + canon.error());
  if (active_project_dir) {
    if (auto project = canonical_path(*active_project_dir);
        project && shell::path_is_within(*canon, *project)) {
      return std::unexpected(
          std::string("Save the course archive outside the open Pelmar project folder."));
    }
  }
  if (auto project = find_enclosing_project(target)) {
    return std::unexpected(
        "Save the course archive outside any Pelmar project folder (found project at " + *project +
        ").");
  }
  if (name.empty())
    return std::unexpected(std::string("Choose a file name for the course archive."));
  return join_path(*canon, name);
}

// --- Commands ----------------------------------------------------------------------------

void register_archive_commands(CommandTable& table) {
  const auto window_error = sentence(kArchiveCommandsWindowOnly);
  (void)table.add({.name = "take_pending_startup_archive",
                   .window_error = window_error,
                   .run = [](CommandCall& call) -> CommandResult {
                     auto state = call.state<PendingStartupArchive>();
                     if (!state) return reply(nullptr);
                     auto taken = take_pending_archive(*state);
                     if (!taken) return reply(nullptr);
                     auto canon = canonical_path(*taken);
                     if (!canon) return fail(canon.error());
                     for (const std::string* p : {&*taken, &*canon}) {
                       if (auto ok = call.app().fs_scope().allow_file(*p); !ok)
                         return fail(ok.error());
                     }
                     return reply(text_reply(*taken));
                   }});
  (void)table.add({.name = "preflight_project_archive_source",
                   .args = {arg_text("projectDir")},
                   .window_error = window_error,
                   .run = [](CommandCall& call) -> CommandResult {
                     const std::string& folder = call.text("projectDir");
                     auto canon = canonical_path(folder);
                     if (!canon) return fail(canon.error());
                     const auto& scope = call.app().fs_scope();
                     if (!scope.is_allowed(folder) || !scope.is_allowed(*canon))
                       return fail(kNotAuthorized);
                     if (auto ok = preflight_project_folder(folder); !ok) return fail(ok.error());
                     return reply(nullptr);
                   }});
  (void)table.add(
      {.name = "validate_course_archive_save_path",
       .args = {arg_text("targetPath"), arg_text("activeProjectDir").optional()},
       .window_error = window_error,
       .run = [](CommandCall& call) -> CommandResult {
         const std::string& target = call.text("targetPath");
         if (!call.app().fs_scope().is_allowed(target)) {
           return fail("Choose the destination file with the Save dialog before writing.");
         }
         auto checked = check_archive_save_path(target, call.opt_text("activeProjectDir"));
         if (!checked) return fail(checked.error());
         if (auto ok = call.app().fs_scope().allow_file(*checked); !ok) return fail(ok.error());
         return reply(text_reply(*checked));
       }});
}

}  // namespace pelmar
