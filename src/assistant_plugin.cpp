// The ChatGPT and Codex plug-in install: the template copied into ~/.codex/plugins/pelmar, its
// "mcp.json" pointed at the installed server, and the reviewed marketplace change with a backup.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "assistant_checks.h"
#include "assistant_files.h"
#include "assistant_workspace.h"
#include "platform/known_folders.h"
#include "utf8.h"

namespace pelmar::assistant {

namespace {

// A file of exactly 1048576 bytes passes and one of 1048577 is refused. The template's "mcp.json"
// is held to the same limit.
constexpr std::size_t kMaxMarketplaceBytes = 1048576;
constexpr std::size_t kMaxTemplateFileBytes = 16 * 1048576;
// Counts the plain name as well, so the suffixes run from "-1" to "-99".
constexpr int kBackupNames = 100;
constexpr const char* kBundledMissing = "The bundled plugin is missing.";

// Of these paths only the server is looked up on disk while they are resolved. The rest are joined
// strings, so a missing template or a link among them is found later by the code that uses them.
struct PluginPaths {
  std::string server;
  std::string template_dir;
  std::string marketplace_file;
  std::string marketplace_dir;
  std::string plugins_dir;  // ~/.codex/plugins
  std::string plugin_dir;
};

std::expected<PluginPaths, std::string> resolve_plugin_paths() {
  auto program = platform::program_dir();
  if (!program) return std::unexpected(std::string("The Pelmar program folder was not found."));
  auto home = platform::home_dir();
  if (!home) return std::unexpected(std::string("Your user folder was not found."));
  auto server = find_server_exe(*program);
  if (!server)
    return std::unexpected(
        std::string("This copy of Pelmar does not include the assistant connector."));
  PluginPaths p;
  p.server = *server;
  p.template_dir = *program + "/assistant-plugin/pelmar";
  p.marketplace_dir = *home + "/.agents/plugins";
  p.marketplace_file = p.marketplace_dir + "/marketplace.json";
  p.plugins_dir = *home + "/.codex/plugins";
  p.plugin_dir = p.plugins_dir + "/pelmar";
  return p;
}

// Nothing when there is no file; the text; or a sentence.
std::expected<std::optional<std::string>, std::string> read_marketplace(const std::string& file) {
  // lstat does not follow a link, so a linked marketplace.json fails the regular-file check below
  // instead of being read through.
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) {
    // ENOENT also covers a missing parent folder, so a user without ~/.agents counts as having no
    // marketplace yet.
    if (errno == ENOENT) return std::optional<std::string>();
    return std::unexpected(std::string("Your marketplace.json could not be read."));
  }
  if (!S_ISREG(st.st_mode))
    return std::unexpected(
        std::string("Your marketplace.json is not a plain file; Pelmar left it alone."));
  // Checked here for the sake of its own sentence: read_small_file would also refuse the file, but
  // its empty answer can only be reported as unreadable.
  if (static_cast<std::uint64_t>(st.st_size) > kMaxMarketplaceBytes)
    return std::unexpected(std::string("Your marketplace.json is too large to update safely."));
  auto text = read_small_file(file, kMaxMarketplaceBytes);
  if (!text || !utf8::valid(*text))
    return std::unexpected(std::string("Your marketplace.json could not be read as text."));
  // An empty file gives a present, empty string. The install compares that differently from no
  // file at all.
  return std::optional<std::string>(std::move(*text));
}

std::expected<std::string, std::string> read_template_mcp(const PluginPaths& p) {
  auto text = read_small_file(p.template_dir + "/mcp.json", kMaxMarketplaceBytes);
  if (!text || !utf8::valid(*text)) return std::unexpected(std::string(kBundledMissing));
  return *text;
}

// `ok` tells a folder that could not be opened from an empty one, since both give an empty list.
// readdir promises no order, so the sort is what keeps the copy order and the reported file list
// stable.
std::vector<std::string> sorted_entries(const std::string& folder, bool& ok) {
  std::vector<std::string> names;
  DIR* d = ::opendir(folder.c_str());
  ok = d != nullptr;
  if (!d) return names;
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// Copies one folder level and calls itself for subfolders, adding the path of each file to
// `written` as it goes. The first failure stops the copy, and files already replaced stay. Files
// in `dest` that the template lacks are not touched.
std::expected<void, std::string> copy_plugin_template(const std::string& source,
                                                      const std::string& dest, int depth,
                                                      Json& written) {
  if (auto ok = create_dir_no_link(dest); !ok) return ok;
  bool listed = false;
  auto names = sorted_entries(source, listed);
  if (!listed) return std::unexpected(std::string("The bundled plugin could not be read."));
  for (const auto& name : names) {
    // The installed plug-in starts the program folder's server, not a copy of it.
    if (depth == 0 && name == "server") continue;
    std::string from = source + "/" + name;
    std::string to = dest + "/" + name;
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0)
      return std::unexpected(std::string("The bundled plugin could not be read."));
    // Links in the template are left out, so nothing from outside the template folder reaches the
    // installed plug-in.
    if (S_ISLNK(st.st_mode)) continue;
    if (S_ISDIR(st.st_mode)) {
      // The raised depth means only a top-level "server" is left out; a folder of that name
      // further down is copied.
      if (auto ok = copy_plugin_template(from, to, depth + 1, written); !ok) return ok;
      continue;
    }
    // read_small_file refuses what is not a regular file, so a pipe or socket in the template ends
    // the copy with an error.
    auto bytes = read_small_file(from, kMaxTemplateFileBytes);
    if (!bytes) return std::unexpected(std::string("The bundled plugin could not be read."));
    if (auto ok = replace_file_no_link(to, *bytes); !ok) return ok;
    auto text = path_to_text(to);
    if (!text) return std::unexpected(text.error());
    written.push_back(*text);
  }
  return {};
}

// Deletes only the four known names. The rmdir afterwards works only on an empty folder, so
// anything else kept in "server" stays along with the folder.
std::expected<void, std::string> remove_old_server_copies(const std::string& plugin_dir) {
  std::string server = plugin_dir + "/server";
  // Through a linked "server" the unlink calls would delete files in the link's target, so a link
  // is left as it is and the install goes on.
  if (path_is_link(server)) return {};
  for (const char* name : {"pelmar-mcp", "dunmarrow-mcp", "pelmar-mcp.exe", "dunmarrow-mcp.exe"}) {
    std::string path = server + "/" + name;
    if (is_plain_file(path) && ::unlink(path.c_str()) != 0)
      return std::unexpected(
          std::string("Could not remove the plugin's old copy of the Pelmar server. Quit ChatGPT "
                      "and Codex, then try again."));
  }
  ::rmdir(server.c_str());
  return {};
}

bool write_new_file(const std::string& path, const std::string& text) {
  // O_EXCL makes the open fail when the name exists in any form, even as a dangling link, so an
  // earlier backup is not overwritten.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const char* p = text.data();
  std::size_t left = text.size();
  bool ok = true;
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    // write may take fewer bytes than asked, so the loop moves on by what was taken until nothing
    // is left.
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // The system call stands left of && so that it still runs after an earlier failure. With `ok`
  // first, a failed write would skip the close and leak the descriptor.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  return ok;
}

}  // namespace

// For 1000 seconds the names tried are "marketplace.json.backup-1000", then "-1000-1" up to
// "-1000-99". A write that fails for another reason, such as a missing folder, also moves on to
// the next name and ends with nothing.
std::optional<std::string> save_marketplace_backup(const std::string& folder,
                                                   const std::string& text, long long seconds) {
  // A clock set before 1970 gives a negative count, which would put a second hyphen in the name.
  if (seconds < 0) seconds = 0;
  for (int n = 0; n < kBackupNames; ++n) {
    std::string path = folder + "/marketplace.json.backup-" + std::to_string(seconds);
    if (n > 0) path += "-" + std::to_string(n);
    if (write_new_file(path, text)) return path;
  }
  return std::nullopt;
}

// Writes nothing. Its "marketplaceText" comes from the same read that the install later compares
// `before` with.
std::expected<Json, std::string> openai_plugin_state() {
  auto paths = resolve_plugin_paths();
  if (!paths) return std::unexpected(paths.error());
  auto tmpl = read_template_mcp(*paths);
  if (!tmpl) return std::unexpected(tmpl.error());
  auto market_text = path_to_text(paths->marketplace_file);
  if (!market_text) return std::unexpected(market_text.error());
  auto plugin_text = path_to_text(paths->plugin_dir);
  if (!plugin_text) return std::unexpected(plugin_text.error());
  auto current = read_marketplace(paths->marketplace_file);
  if (!current) return std::unexpected(current.error());
  Json state = Json::object();
  state["pluginDir"] = *plugin_text;
  state["marketplacePath"] = *market_text;
  // Null stands for no file and "" for an empty one; the install needs the two kept apart.
  state["marketplaceText"] = *current ? Json(**current) : Json(nullptr);
  state["mcpTemplate"] = *tmpl;
  return state;
}

// Makes its checks before the first write, then writes the plug-in folder before the marketplace,
// so the marketplace does not name a plug-in that failed to copy. A failure part way leaves the
// earlier steps in place.
std::expected<Json, std::string> install_openai_plugin(const std::optional<std::string>& before,
                                                       const std::string& after,
                                                       const std::string& mcp_json) {
  auto paths = resolve_plugin_paths();
  if (!paths) return std::unexpected(paths.error());
  auto current = read_marketplace(paths->marketplace_file);
  if (!current) return std::unexpected(current.error());
  // Passes in two cases: the file exists and equals `before` byte for byte, or there is no file
  // and no `before`. A single changed space is enough to refuse.
  bool reviewed = current->has_value() ? (before && *before == **current) : !before;
  if (!reviewed)
    return std::unexpected(
        std::string("marketplace.json changed since you reviewed the changes. Click Connect again "
                    "to review the new version."));
  if (auto ok = check_marketplace_update(*current, after); !ok) return std::unexpected(ok.error());
  auto tmpl = read_template_mcp(*paths);
  if (!tmpl) return std::unexpected(tmpl.error());
  auto server_text = path_to_text(paths->server);
  if (!server_text) return std::unexpected(server_text.error());
  if (auto ok = check_plugin_settings(*tmpl, mcp_json, *server_text); !ok)
    return std::unexpected(ok.error());
  for (const auto* p :
       {&paths->plugins_dir, &paths->plugin_dir, &paths->marketplace_dir, &paths->marketplace_file})
    if (path_is_link(*p)) return std::unexpected(link_sentence(*p));

  // Both paths are turned into text before any write, so one that cannot be converted stops the
  // install while nothing has changed.
  auto plugin_text = path_to_text(paths->plugin_dir);
  if (!plugin_text) return std::unexpected(plugin_text.error());
  auto market_text = path_to_text(paths->marketplace_file);
  if (!market_text) return std::unexpected(market_text.error());

  Json written = Json::array();
  if (auto ok = copy_plugin_template(paths->template_dir, paths->plugin_dir, 0, written); !ok)
    return std::unexpected(ok.error());
  // Replaces the template's copy from the step above. Its path is already in `written`, so it is
  // not added again.
  if (auto ok = replace_file_no_link(paths->plugin_dir + "/mcp.json", mcp_json); !ok)
    return std::unexpected(ok.error());
  if (auto ok = remove_old_server_copies(paths->plugin_dir); !ok)
    return std::unexpected(ok.error());

  Json backup = nullptr;
  // A missing file never counts as unchanged. When the text is the same, both the backup and the
  // marketplace write are skipped.
  bool unchanged = current->has_value() && after == **current;
  if (!unchanged) {
    if (auto ok = create_dir_no_link(paths->marketplace_dir); !ok) {
      if (path_is_link(paths->marketplace_dir)) return std::unexpected(ok.error());
      return std::unexpected(std::string("Could not create the marketplace folder."));
    }
    // The backup comes before the replacement, so failing to save it leaves the marketplace as it
    // was.
    if (current->has_value()) {
      auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
      auto saved = save_marketplace_backup(paths->marketplace_dir, **current, seconds);
      if (!saved)
        return std::unexpected(
            std::string("Could not save a backup of marketplace.json; nothing in it was changed."));
      auto text = path_to_text(*saved);
      if (!text) return std::unexpected(text.error());
      backup = *text;
    }
    if (auto ok = replace_file_no_link(paths->marketplace_file, after); !ok)
      return std::unexpected(ok.error());
    written.push_back(*market_text);
  }
  Json result = Json::object();
  result["pluginDir"] = *plugin_text;
  result["marketplacePath"] = *market_text;
  result["backupPath"] = backup;
  result["filesWritten"] = std::move(written);
  return result;
}

}  // namespace pelmar::assistant
