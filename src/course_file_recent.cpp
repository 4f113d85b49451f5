/*
 * Keeps a short, newest-first list of course folders in a small JSON file and provides the
 * commands that reopen or forget one. Loading goes through a size-capped read, a strict parse and
 * a filter for unusable or repeated entries, so a damaged file reads as an empty list. Changes
 * load the list, edit it in memory and replace the file through a temporary and a rename, under
 * the store's mutex. Entries are compared by key, a normalised form of the path text, and lookups
 * also compare canonical paths. Reopening grants folder access after the requested path has been
 * matched against the list.
 */
#include "course_file_recent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "course_file.h"
#include "json_depth.h"
#include "shell/fs_scope.h"
#include "text_filters.h"

namespace pelmar {

bool check_recent_folder_path(std::string_view path) {
  if (!shell::is_valid_utf8(path)) return false;
  std::size_t chars = 0, i = 0;
  while (i < path.size()) {
    // The loop has no increment of its own: next_code_point moves i forward. The UTF-8 check above
    // comes first, so what is decoded here is well formed.
    char32_t c = next_code_point(path, i);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    ++chars;
  }
  // The limit counts code points, not bytes: 4096 two-byte characters take 8192 bytes and still
  // pass.
  if (chars < 1 || chars > kMaxRecentPathChars) return false;
  if (!require_absolute_local_path(path)) return false;
  // A path such as "//srv/x" is refused although it starts with a slash; "/srv/x" passes.
  return path.rfind("//", 0) != 0;
}

// The dump and parse round trip turns invalid UTF-8 into replacement characters, as serialising
// the list does, so a key made from raw bytes equals the key of the same path read back from the
// file. "/a/" and "/a//" both become "/a", while the size test keeps "/" from becoming empty.
std::string recent_folder_key(std::string_view path) {
  std::string s =
      Json::parse(Json(std::string(path)).dump(-1, ' ', false, Json::error_handler_t::replace))
          .get<std::string>();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

namespace {

std::vector<std::string> clean(const Json& folders) {
  std::vector<std::string> out;
  std::set<std::string> keys;
  for (const auto& f : folders) {
    // The cap counts kept entries, so rejected or repeated ones do not use up a slot.
    if (out.size() >= kMaxRecentFolders) break;
    if (!f.is_string()) continue;
    std::string p = f.get<std::string>();
    if (!check_recent_folder_path(p)) continue;
    // The first spelling wins and order is kept: "/a", "/a/", "/b" gives "/a", "/b".
    if (!keys.insert(recent_folder_key(p)).second) continue;
    out.push_back(p);
  }
  return out;
}

}  // namespace

std::vector<std::string> parse_recent_course_folders(std::string_view text) {
  if (json_text_too_deep(text)) return {};
  // nlohmann keeps the last of repeated keys silently; the callback sees each key first.
  std::set<std::string> top_keys;
  bool duplicate = false;
  auto cb = [&](int depth, Json::parse_event_t event, Json& parsed) {
    // Depth 1 is the outermost object's own keys. Repeats inside nested objects are not tracked.
    if (event == Json::parse_event_t::key && depth == 1) {
      if (!top_keys.insert(parsed.get<std::string>()).second) duplicate = true;
    }
    return true;
  };
  // The last argument turns exceptions off: malformed or trailing text gives a discarded value,
  // which the next line turns into an empty list.
  Json doc = Json::parse(text.begin(), text.end(), cb, false);
  if (doc.is_discarded() || duplicate) return {};
  Json version, folders;
  if (doc.is_object()) {
    if (!doc.contains("version") || !doc.contains("folders")) return {};
    version = doc["version"];
    folders = doc["folders"];
  } else if (doc.is_array() && doc.size() == 2) {
    // A two-element array is accepted as well, by position: [1, ["/a"]] means the same as the
    // object form.
    version = doc[0];
    folders = doc[1];
  } else {
    return {};
  }
  // The type test comes before the conversion, so -1, 1.0 and "1" are refused instead of being
  // converted to a number.
  if (!version.is_number_unsigned() || version.get<std::uint64_t>() > 0xFFFFFFFFull) return {};
  if (!folders.is_array()) return {};
  // A single non-string entry voids the whole list, whereas a string that breaks the path rules is
  // merely skipped later by clean.
  for (const auto& f : folders) {
    if (!f.is_string()) return {};
  }
  if (version.get<std::uint64_t>() != 1) return {};
  return clean(folders);
}

std::string serialize_recent_course_folders(const std::vector<std::string>& folders) {
  Json j = Json::object();
  // The file's key order follows these assignments, and the tests compare the exact text, so
  // version has to be set before folders.
  j["version"] = 1;
  j["folders"] = folders;
  return j.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::vector<std::string> load_recent_course_folders(const std::string& file) {
  struct stat st {};
  // lstat examines the name itself, so a symbolic link fails the regular-file test instead of
  // being followed.
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::size_t>(st.st_size) > kMaxRecentFileBytes) {
    return {};
  }
  // O_NOFOLLOW repeats the link refusal, because the name can be replaced between the lstat and
  // this open.
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buf[8192];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) {
    text.append(buf, static_cast<std::size_t>(n));
    // The file can grow after its size was checked, so the cap is applied again while reading; at
    // most one buffer beyond it is held in memory.
    if (text.size() > kMaxRecentFileBytes) break;
  }
  ::close(fd);
  // A read error discards the text gathered so far, so a partial file is not parsed.
  if (n < 0 || text.size() > kMaxRecentFileBytes) return {};
  return parse_recent_course_folders(text);
}

std::expected<void, std::string> write_recent_course_folders(
    const std::string& file, const std::vector<std::string>& folders) {
  auto folder = parent_of(file);
  if (!folder) return std::unexpected(std::string("no folder"));
  std::error_code ec;
  // The error code is not examined here; if the folder could not be made, the open below fails and
  // reports it.
  std::filesystem::create_directories(*folder, ec);
  // The temporary sits beside the target, which keeps the later rename within one folder.
  std::string tmp = file + "." + std::to_string(::getpid()) + ".tmp";
  // A name planted beforehand (a link included) is removed, never written through: the file is
  // made new and exclusively.
  (void)::unlink(tmp.c_str());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected("Cannot write " + tmp + ": " + std::strerror(errno));
  const std::string text = serialize_recent_course_folders(folders);
  std::size_t done = 0;
  while (done < text.size()) {
    // write may accept fewer bytes than asked, so done records the progress and the loop sends the
    // rest.
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The message is copied before close and unlink run, since either can overwrite errno.
      std::string err = std::strerror(errno);
      ::close(fd);
      ::unlink(tmp.c_str());
      return std::unexpected("Cannot write " + tmp + ": " + err);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    std::string err = std::strerror(errno);
    ::unlink(tmp.c_str());
    return std::unexpected("Cannot write " + tmp + ": " + err);
  }
  // Up to here the old list is untouched. The rename swaps in the complete, synced temporary in
  // one step, so a reader finds either the old list or the new one.
  if (std::rename(tmp.c_str(), file.c_str()) != 0) {
    std::string err = std::strerror(errno);
    std::remove(tmp.c_str());
    return std::unexpected(err);
  }
  return {};
}

std::vector<std::string> add_recent_course_folder(std::vector<std::string> list,
                                                  const std::string& folder) {
  if (!check_recent_folder_path(folder)) return list;
  std::string key = recent_folder_key(folder);
  // Removing the matching entry before inserting moves a known folder to the front under its new
  // spelling: "/a", "/b" plus "/b/" gives "/b/", "/a".
  std::erase_if(list, [&](const std::string& e) { return recent_folder_key(e) == key; });
  list.insert(list.begin(), folder);
  // The newest entry is at the front, so resizing drops the oldest.
  if (list.size() > kMaxRecentFolders) list.resize(kMaxRecentFolders);
  return list;
}

void remember_recent_course_folder(RecentCourseFolders& store, const std::string& folder) {
  std::lock_guard lock(store.mutex);
  auto list = add_recent_course_folder(load_recent_course_folders(store.file), folder);
  (void)write_recent_course_folders(store.file, list);
}

void forget_recent_course_folder(RecentCourseFolders& store, const std::string& path) {
  std::lock_guard lock(store.mutex);
  auto list = load_recent_course_folders(store.file);
  // The plain text key also matches a folder that no longer exists on disk; canonical keys are
  // added when the path resolves, to catch entries stored under the real location.
  std::set<std::string> keys{recent_folder_key(path)};
  if (auto c = canonical_path(path)) keys.insert(recent_folder_key(*c));
  // The parent goes too, so a course file path forgets its folder (and a folder path its parent).
  if (auto parent = parent_of(path)) {
    keys.insert(recent_folder_key(*parent));
    if (auto c = canonical_path(*parent)) keys.insert(recent_folder_key(*c));
  }
  // erase_if only removes, so an equal size means nothing matched and the file is left unwritten.
  std::size_t before = list.size();
  std::erase_if(list, [&](const std::string& e) { return keys.count(recent_folder_key(e)) != 0; });
  if (list.size() != before) (void)write_recent_course_folders(store.file, list);
}

std::vector<std::string> list_recent_course_folders(RecentCourseFolders& store) {
  std::lock_guard lock(store.mutex);
  return load_recent_course_folders(store.file);
}

std::expected<std::string, RecentMiss> find_recent_course_folder(
    const std::vector<std::string>& list, const std::string& path) {
  if (!check_recent_folder_path(path)) return std::unexpected(RecentMiss::not_remembered);
  // A course file path is turned into its folder first, since the list holds folders.
  auto folder = resolve_course_path(path);
  if (!folder) return std::unexpected(RecentMiss::missing);
  auto target = canonical_path(*folder);
  if (!target) return std::unexpected(RecentMiss::missing);
  std::string key = recent_folder_key(*target);
  for (const auto& entry : list) {
    if (recent_folder_key(entry) == key) return *target;
    // The entry is resolved too, so one remembered through a link still matches. The canonical
    // target is returned, not the stored spelling, and access is then granted to that.
    if (auto c = canonical_path(entry); c && recent_folder_key(*c) == key) return *target;
  }
  return std::unexpected(RecentMiss::not_remembered);
}

void register_recent_course_commands(CommandTable& table) {
  const auto window = sentence("Recent projects are available only in the main editor window.");
  (void)table.add(
      {.name = "reopen_recent_course",
       .args = {arg_text("path")},
       .window_error = window,
       .run = [](CommandCall& call) -> CommandResult {
         // Asking for the picker is a successful reply with a reason, not a command failure.
         auto picker = [](const char* reason) {
           return reply(Json{{"kind", "needsPicker"}, {"reason", reason}});
         };
         auto store = call.state<RecentCourseFolders>();
         if (!store) return picker("notRemembered");
         const std::string& path = call.text("path");
         // The list is a copy taken under the lock, so the lookup's file system calls run after
         // the mutex is released.
         auto found = find_recent_course_folder(list_recent_course_folders(*store), path);
         if (!found)
           return picker(found.error() == RecentMiss::missing ? "missing" : "notRemembered");
         auto granted = grant_course_folder_access(call.app(), *found);
         if (!granted) return fail(granted.error());
         Json out = Json::object();
         out["kind"] = "opened";
         // Kept in a named value: iterating the temporary's items() would outlive it.
         Json location = course_location_json(course_location_for(*granted, path));
         for (auto& [k, v] : location.items()) out[k] = v;
         return reply(out);
       }});
  (void)table.add({.name = "forget_recent_course",
                   .args = {arg_text("path")},
                   .window_error = window,
                   .run = [](CommandCall& call) -> CommandResult {
                     if (auto store = call.state<RecentCourseFolders>())
                       forget_recent_course_folder(*store, call.text("path"));
                     // The reply is null whether or not an entry was removed.
                     return reply(nullptr);
                   }});
}

}  // namespace pelmar
