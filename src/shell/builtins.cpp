/*
 * Carries out the operations the shell itself offers to its pages, such as files, paths, dialogs,
 * windows, events and boot state. handle_builtin is the entry: it checks the window's grants, then
 * the list of implemented names, splits the name at its dot and passes the call to the function
 * for that area. File operations first turn the given path into a resolved target inside the app's
 * fs scope, and a file dialog widens that scope by what the user picks. Most areas answer before
 * handle_builtin returns, while a dialog keeps the responder until the user has chosen. Open file
 * handles and the boot record live in process-wide objects, each guarded by its own mutex.
 */
#include "shell/builtins.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "platform/known_folders.h"
#include "shell/file_io.h"
#include "shell/ipc.h"

namespace pelmar::shell {

namespace {

ShellReply ok_json(const Json& value) { return json_shell_reply(200, value); }
// Failures travel as status 400 with a JSON text as body; the 403 for a missing grant is built in
// handle_builtin.
ShellReply fail(const std::string& sentence) { return json_shell_reply(400, Json(sentence)); }

// Bytes go out as they are, without JSON encoding; the status stays at the default of ShellReply.
ShellReply ok_bytes(std::string bytes) {
  ShellReply r;
  r.content_type = "application/octet-stream";
  r.body = std::move(bytes);
  return r;
}

// Takes the error number as a value, so callers must pick up errno before another call can change
// it.
std::string errno_text(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

// Arguments of built-in operations: a wrong type is the shell's argument error.
struct Args {
  const InvokeCall& call;
  std::string error;

  // A JSON null counts as missing, so the callers below treat both alike.
  const Json* get(const char* key) const {
    auto it = call.args.find(key);
    if (it == call.args.end() || it->is_null()) return nullptr;
    return &*it;
  }
  // With required set to false a missing value is no error, but a value of the wrong type still
  // is. After an empty `error` a required text is sure to hold a value and may be dereferenced.
  std::optional<std::string> text(const char* key, bool required = true) {
    const Json* v = get(key);
    if (v == nullptr) {
      if (required && error.empty())
        error =
            "Invalid argument `" + std::string(key) + "` for " + call.command + ": it is missing.";
      return std::nullopt;
    }
    if (!v->is_string()) {
      if (error.empty())
        error = "Invalid argument `" + std::string(key) + "` for " + call.command +
                ": a text is required.";
      return std::nullopt;
    }
    return v->get<std::string>();
  }
  // A missing flag means false; text such as "true" or a number is an error and is not converted.
  bool flag(const char* key) {
    const Json* v = get(key);
    if (v == nullptr) return false;
    if (!v->is_boolean()) {
      if (error.empty())
        error = "Invalid argument `" + std::string(key) + "` for " + call.command +
                ": true or false is required.";
      return false;
    }
    return v->get<bool>();
  }
};

// Paths for fs operations: absolute text without ".." (so the check and the operation agree on
// the target), resolved to the canonical form that the operation then uses.
std::expected<std::string, std::string> scoped_path(App& app, const std::string& path,
                                                    bool follow_last) {
  if (path.empty() || path.front() != '/')
    return std::unexpected("The path " + path + " is not absolute.");
  if (!is_valid_utf8(path))
    return std::unexpected(std::string("The path is not valid UTF-8 text."));
  std::string norm = normalize_absolute(path);
  // Looks at the path as given, not at the normalized one. In "/a/../b" the match at index 2 is
  // followed by a slash, so it is refused; "/a/..b" passes, because there ".." only starts a
  // longer name.
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    if (path.compare(i, 3, "/..") == 0 && (i + 3 == path.size() || path[i + 3] == '/')) {
      return std::unexpected("The path " + path + " must not contain \"..\".");
    }
  }
  std::string target;
  if (follow_last) {
    auto canon = canonical_for_check(norm);
    if (!canon)
      return std::unexpected("The path " + path + " is outside the folders this window may use.");
    target = *canon;
  } else {
    // The root has no parent and last name to split into.
    if (norm == "/") return std::unexpected(std::string("The root folder cannot be changed."));
    auto slash = norm.rfind('/');
    // For "/a/b" the parent is "/a"; for "/b" the slash is at 0 and the parent is the root.
    std::string parent = slash == 0 ? "/" : norm.substr(0, slash);
    auto canon = canonical_for_check(parent);
    if (!canon)
      return std::unexpected("The path " + path + " is outside the folders this window may use.");
    // A root parent contributes an empty prefix, so the result is "/b" and not "//b".
    target = (*canon == "/" ? "" : *canon) + norm.substr(slash);
  }
  // The resolved target decides: a link inside an allowed folder cannot lead outside it.
  if (!app.fs_scope().contains_canonical(target)) {
    return std::unexpected("The path " + path + " is outside the folders this window may use.");
  }
  return target;
}

// Open file handles of fs.open, closed by resources.close.
struct Handles {
  std::mutex mutex;
  std::map<std::uint64_t, int> fds;
  std::uint64_t next = 1;
};
// A function-local static is built on first use, and C++ makes that construction thread-safe.
Handles& handles() {
  static Handles h;
  return h;
}

// Faults a fresh buffer in with one call: on some machines taking its pages one fault at a time
// costs more than the read that fills them. Only a hint; a kernel without it faults as it goes.
void prefault(char* data, std::size_t size) {
#ifndef MADV_POPULATE_WRITE
  constexpr int MADV_POPULATE_WRITE = 23;
#endif
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  // Start is rounded up and end rounded down, so only pages lying wholly inside the buffer are
  // touched. With 4096-byte pages, data at 4100 and size 12288, begin is 8192 and end is 16384,
  // which gives two pages.
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
  // A buffer that covers no whole page gives end <= begin and is skipped. The result of madvise is
  // ignored, as the read works without it.
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

// Reads from the descriptor's current position to the end in two stages: one sized read for a
// regular file, then a loop for whatever remains. On failure it fills `error` and returns nothing,
// so partial content is never passed on. The descriptor stays open for the caller to close.
std::optional<std::string> read_whole(int fd, std::string& error) {
  std::string out;
  // A regular file is read into a buffer of its size, which is not filled with zeros first.
  struct stat st {};
  // Files that report size 0, as many under /proc do although they have content, go straight to
  // the loop below, as do pipes and devices.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    const auto expected = static_cast<std::size_t>(st.st_size);
    int failure = 0;
    // The callback returns how many bytes are valid, and the string takes that length. The error
    // is carried out in `failure`, since the callback can only return a length.
    out.resize_and_overwrite(expected, [&](char* data, std::size_t size) {
      prefault(data, size);
      std::size_t got = 0;
      while (got < size) {
        ssize_t n = ::read(fd, data + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failure = errno;
        // Zero here means the file ended before the size that fstat gave.
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
      return got;
    });
    if (failure != 0) {
      error = errno_text(failure);
      return std::nullopt;
    }
    // Shorter than its size said: the end was reached. Otherwise it may have grown meanwhile.
    if (out.size() < expected) return out;
  }
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno_text(errno);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// One write may take fewer bytes than asked, so this goes on from `done` until all are out. On
// failure the bytes already written stay in the file.
bool write_all(int fd, const std::uint8_t* data, std::size_t size, std::string& error) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = file_io::write(fd, data + done, size - done);
    if (n < 0) {
      // A signal interrupted the call before anything was written, so the same range is tried
      // again.
      if (errno == EINTR) continue;
      error = errno_text(errno);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Times are milliseconds since the epoch with a fraction: 2 s and 500000000 ns become 2500.0.
// is_link comes from the caller, because a stat that followed the link cannot show it. `readonly`
// looks only at the owner's write bit, not at whether this process may write.
Json stat_json(const struct stat& st, bool is_link) {
  return Json{{"isFile", S_ISREG(st.st_mode)},
              {"isDirectory", S_ISDIR(st.st_mode)},
              {"isSymlink", is_link},
              {"size", static_cast<std::uint64_t>(st.st_size)},
              {"mtime", static_cast<double>(st.st_mtim.tv_sec) * 1000.0 + st.st_mtim.tv_nsec / 1e6},
              {"atime", static_cast<double>(st.st_atim.tv_sec) * 1000.0 + st.st_atim.tv_nsec / 1e6},
              {"mode", static_cast<std::uint32_t>(st.st_mode)},
              {"readonly", (st.st_mode & S_IWUSR) == 0}};
}

// Deletes depth first, since rmdir accepts only an empty folder. Returns 0 or the errno of the
// first failure, and what was deleted before that stays deleted.
int remove_tree(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a link to a folder is unlinked itself and the folder's content
  // is left alone.
  if (::lstat(path.c_str(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) {
    DIR* d = ::opendir(path.c_str());
    if (!d) return errno;
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      // Without this the recursion would enter the folder itself and its parent.
      if (name == "." || name == "..") continue;
      if (int rc = remove_tree(path + "/" + name); rc != 0) {
        ::closedir(d);
        return rc;
      }
    }
    ::closedir(d);
    return ::rmdir(path.c_str()) == 0 ? 0 : errno;
  }
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

// Tries the full path first and walks up only when a parent is missing. For "/a/b/c" with just
// "/a" present, the first mkdir gives ENOENT, the recursion creates "/a/b", and the second mkdir
// creates "c". Returns 0 or an errno.
int mkdir_all(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) == 0) return 0;
  if (errno == EEXIST) {
    struct stat st {};
    // An existing folder, or a link to one, counts as success; an existing file in its place does
    // not.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : EEXIST;
  }
  if (errno != ENOENT) return errno;
  auto slash = path.rfind('/');
  // No parent is left to create, which ends the recursion.
  if (slash == 0 || slash == std::string::npos) return ENOENT;
  if (int rc = mkdir_all(path.substr(0, slash)); rc != 0) return rc;
  // EEXIST is accepted here because another process may have created the folder since the first
  // try.
  if (::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) return 0;
  return errno;
}

// The two write operations come first because they take a raw body with their arguments in
// headers; the others take JSON and refuse a raw body. Apart from rename, with its two paths, the
// JSON operations share one reading and scope check of `path`. System errors are reported with the
// path the page sent, not the resolved one.
ShellReply fs_op(App& app, const InvokeCall& call, const std::string& op) {
  Args a{call, {}};
  if (op == "write_file" || op == "write") {
    // From here on call.raw is known to be set, which the header lookup and the writes rely on.
    if (!call.raw) return fail(call.command + " takes the file's bytes as a raw body.");
    auto header = [&](const char* name) -> std::optional<std::string> {
      auto it = call.raw->headers.find(name);
      if (it == call.raw->headers.end()) return std::nullopt;
      return it->second;
    };
    if (op == "write") {
      auto rid = header("x-fs-rid");
      if (!rid) return fail("Invalid argument `rid` for fs.write: it is missing.");
      int fd = -1;
      {
        std::lock_guard lock(handles().mutex);
        // Text without a leading number parses as 0, and handle numbers start at 1, so it ends in
        // the "not open" reply.
        auto it = handles().fds.find(std::strtoull(rid->c_str(), nullptr, 10));
        if (it != handles().fds.end()) fd = it->second;
      }
      if (fd < 0) return fail("That file handle is not open.");
      std::string err;
      if (!write_all(fd, call.raw->bytes.data(), call.raw->bytes.size(), err)) return fail(err);
      // Answers with the full byte count, as write_all succeeds only when everything was written.
      return ok_json(call.raw->bytes.size());
    }
    auto path = header("x-fs-path");
    if (!path) return fail("Invalid argument `path` for fs.write_file: it is missing.");
    // The header carries the path percent-encoded, since header values cannot hold arbitrary text.
    // It is decoded before the scope check, so the check sees the same path that is opened.
    std::string decoded = percent_decode(*path);
    auto target = scoped_path(app, decoded, true);
    if (!target) return fail(target.error());
    bool append = header("x-fs-append").value_or("") == "true";
    // A save syncs each file before the rename that makes it current, so a power cut can never
    // put a name in place whose bytes are not on the disk.
    bool sync = header("x-fs-sync").value_or("") == "true";
    // The target is already resolved, so O_NOFOLLOW makes the open fail if a link has taken the
    // last name's place since the check. Without append the old content is cut off at open, before
    // the first new byte is written.
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    int fd = ::open(target->c_str(), flags, 0644);
    if (fd < 0) return fail("Cannot write " + decoded + ": " + errno_text(errno));
    std::string err;
    bool ok = write_all(fd, call.raw->bytes.data(), call.raw->bytes.size(), err);
    // Syncing needs the open descriptor, so it comes before close.
    if (ok && sync && file_io::sync_data(fd) != 0) {
      ok = false;
      err = errno_text(errno);
    }
    // close can be the first call to report a failed write, on network file systems for instance.
    // An earlier error is kept, as it is nearer to the cause.
    if (::close(fd) != 0 && ok) {
      ok = false;
      err = errno_text(errno);
    }
    if (!ok) return fail("Cannot write " + decoded + ": " + err);
    return ok_json(nullptr);
  }
  if (call.raw) return fail(call.command + " takes JSON arguments, not a raw body.");
  if (op == "rename") {
    auto from = a.text("oldPath");
    auto to = a.text("newPath");
    bool sync = a.flag("sync");
    if (!a.error.empty()) return fail(a.error);
    // Both ends are resolved without following the last name, so a link is renamed and not its
    // target. Both must lie in the scope.
    auto src = scoped_path(app, *from, false);
    if (!src) return fail(src.error());
    auto dst = scoped_path(app, *to, false);
    if (!dst) return fail(dst.error());
    if (file_io::rename(src->c_str(), dst->c_str()) != 0)
      return fail("Cannot rename " + *from + ": " + errno_text(errno));
    // The new name is durable only once its folder is synced; a failure here is reported, so the
    // caller never counts as committed a rename that a power cut could still undo.
    if (sync) {
      auto slash = dst->rfind('/');
      // For "/a/b" the folder is "/a"; a name directly under the root gives "/".
      std::string folder = slash == 0 ? "/" : dst->substr(0, slash);
      if (file_io::sync_folder(folder.c_str()) != 0) {
        // The rename itself has already taken place when this is returned; the old name is not
        // restored.
        return fail("Cannot make the rename of " + *from + " durable: " + errno_text(errno));
      }
    }
    return ok_json(nullptr);
  }
  auto path = a.text("path");
  if (!a.error.empty()) return fail(a.error);
  // Removing must hit the link itself; the other operations work on what a link points to.
  bool follow = op != "remove";
  auto target = scoped_path(app, *path, follow);
  if (!target) return fail(target.error());
  if (op == "exists") {
    struct stat st {};
    return ok_json(::lstat(target->c_str(), &st) == 0);
  }
  if (op == "stat") {
    struct stat st {
    }, lst{};
    // The link test uses the path as given, because in the resolved target the last link has
    // already been replaced by its destination.
    bool link = ::lstat(path->c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
    if (::stat(target->c_str(), &st) != 0)
      return fail("Cannot read " + *path + ": " + errno_text(errno));
    return ok_json(stat_json(st, link));
  }
  if (op == "mkdir") {
    bool recursive = a.flag("recursive");
    if (!a.error.empty()) return fail(a.error);
    // Without `recursive` a missing parent or an already existing folder is an error; mkdir_all
    // creates the first and accepts the second.
    int rc = recursive ? mkdir_all(*target) : (::mkdir(target->c_str(), 0755) == 0 ? 0 : errno);
    if (rc != 0) return fail("Cannot create " + *path + ": " + errno_text(rc));
    return ok_json(nullptr);
  }
  if (op == "read_dir") {
    DIR* d = ::opendir(target->c_str());
    if (!d) return fail("Cannot list " + *path + ": " + errno_text(errno));
    Json entries = Json::array();
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      struct stat lst {};
      // Looks at the entry relative to the open folder and without following links, so a link is
      // reported as a link and not as its target's type. If this fails, for example because the
      // entry has just vanished, the name is still listed with all three flags false.
      bool have = ::fstatat(dirfd(d), e->d_name, &lst, AT_SYMLINK_NOFOLLOW) == 0;
      entries.push_back({{"name", name},
                         {"isDirectory", have && S_ISDIR(lst.st_mode)},
                         {"isFile", have && S_ISREG(lst.st_mode)},
                         {"isSymlink", have && S_ISLNK(lst.st_mode)}});
    }
    ::closedir(d);
    // Entries keep the order of readdir, which is not sorted.
    return ok_json(entries);
  }
  if (op == "read_file") {
    int fd = ::open(target->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return fail("Cannot read " + *path + ": " + errno_text(errno));
    std::string err;
    auto bytes = read_whole(fd, err);
    ::close(fd);
    if (!bytes) return fail("Cannot read " + *path + ": " + err);
    return ok_bytes(std::move(*bytes));
  }
  if (op == "remove") {
    bool recursive = a.flag("recursive");
    if (!a.error.empty()) return fail(a.error);
    struct stat st {};
    if (::lstat(target->c_str(), &st) != 0)
      return fail("Cannot remove " + *path + ": " + errno_text(errno));
    int rc = 0;
    if (S_ISDIR(st.st_mode)) {
      // Without `recursive`, rmdir refuses a folder that still has content.
      rc = recursive ? remove_tree(*target) : (::rmdir(target->c_str()) == 0 ? 0 : errno);
    } else {
      rc = ::unlink(target->c_str()) == 0 ? 0 : errno;
    }
    if (rc != 0) return fail("Cannot remove " + *path + ": " + errno_text(rc));
    return ok_json(nullptr);
  }
  if (op == "open") {
    bool read = a.flag("read"), write = a.flag("write"), append = a.flag("append");
    bool truncate = a.flag("truncate"), create = a.flag("create"), create_new = a.flag("createNew");
    if (!a.error.empty()) return fail(a.error);
    // A call that names no access mode opens for reading.
    if (!read && !write && !append) read = true;
    int flags = O_CLOEXEC | O_NOFOLLOW;
    // Append counts as writing: read with append gives O_RDWR, append alone gives O_WRONLY.
    flags |= (read && (write || append)) ? O_RDWR : (write || append) ? O_WRONLY : O_RDONLY;
    if (append) flags |= O_APPEND;
    if (truncate) flags |= O_TRUNC;
    if (create) flags |= O_CREAT;
    // createNew brings O_CREAT along, so it works without `create`; O_EXCL makes the open fail if
    // the name exists.
    if (create_new) flags |= O_CREAT | O_EXCL;
    int fd = ::open(target->c_str(), flags, 0644);
    if (fd < 0) return fail("Cannot open " + *path + ": " + errno_text(errno));
    std::lock_guard lock(handles().mutex);
    // Taking the number and storing the descriptor happen under one lock, so two opens cannot get
    // the same number. The descriptor stays open until resources.close is called with it.
    std::uint64_t rid = handles().next++;
    handles().fds[rid] = fd;
    return ok_json(rid);
  }
  return fail("The shell does not offer " + call.command + " here.");
}

// Trailing slashes are dropped first: "/a/b/" gives "b". The root keeps its single slash and so
// gives an empty name.
std::string base_name(const std::string& p) {
  std::string s = p;
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  auto slash = s.rfind('/');
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

// Apart from resolve_directory and the home lookup in resolve, these work on text alone. No scope
// check is made here, so a returned path says nothing about whether fs operations accept it.
ShellReply path_op(App& app, const InvokeCall& call, const std::string& op) {
  Args a{call, {}};
  if (op == "resolve_directory") {
    auto dir = a.text("directory");
    if (!a.error.empty()) return fail(a.error);
    // The host's private temporary folder: extraction and staging folders are made directly in it.
    auto folder = *dir == "temp" ? app.temp_folder() : resolve_known_folder(app.context(), *dir);
    if (!folder) return fail(folder.error());
    return ok_json(*folder);
  }
  if (op == "join" || op == "resolve") {
    const Json* parts = a.get("paths");
    if (!parts || !parts->is_array())
      return fail("Invalid argument `paths` for " + call.command +
                  ": a list of texts is required.");
    std::string out;
    for (const auto& p : *parts) {
      if (!p.is_string())
        return fail("Invalid argument `paths` for " + call.command +
                    ": a list of texts is required.");
      std::string s = p.get<std::string>();
      if (s.empty()) continue;
      // An absolute part discards what came before it: "a", "/b", "c" gives "/b/c". Empty parts
      // are skipped and add no slash.
      if (s.front() == '/')
        out = s;
      else
        out = out.empty() ? s : (out.back() == '/' ? out + s : out + "/" + s);
    }
    if (op == "resolve") {
      if (out.empty() || out.front() != '/') {
        auto home = platform::home_dir();
        // A relative result is placed under the home folder, or under the root when no home is
        // known. The process's working directory plays no part.
        out = (home ? *home : std::string("/")) + "/" + out;
      }
      out = normalize_absolute(out);
    }
    return ok_json(out);
  }
  auto path = a.text("path");
  if (!a.error.empty()) return fail(a.error);
  if (op == "basename") return ok_json(base_name(*path));
  if (op == "dirname") {
    std::string s = *path;
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    // "/a/b/" gives "/a", "/a" gives "/", and "a" has no slash and fails.
    auto slash = s.rfind('/');
    if (slash == std::string::npos) return fail("The path " + *path + " has no folder.");
    return ok_json(slash == 0 ? std::string("/") : s.substr(0, slash));
  }
  if (op == "extname") {
    std::string name = base_name(*path);
    auto dot = name.rfind('.');
    // A dot at the start marks a hidden file, not an extension, so ".profile" fails. "a.tar.gz"
    // gives "gz".
    if (dot == std::string::npos || dot == 0)
      return fail("The path " + *path + " has no extension.");
    return ok_json(name.substr(dot + 1));
  }
  if (op == "is_absolute") return ok_json(!path->empty() && path->front() == '/');
  if (op == "normalize") {
    if (!path->empty() && path->front() == '/') return ok_json(normalize_absolute(*path));
    // A relative path borrows a leading slash so that normalize_absolute can take it, and loses it
    // again afterwards. If only the slash is left, the answer is ".".
    std::string n = normalize_absolute("/" + *path);
    return ok_json(n == "/" ? std::string(".") : n.substr(1));
  }
  return fail("The shell does not offer " + call.command + " here.");
}

// Shows a native file dialog and returns at once; the answer is sent from the response handler.
// Each early exit must call `respond` itself, because after the move into Pending only that
// handler can answer.
void dialog_op(App& app, InvokeCall&& call, const std::string& op, Responder respond) {
  Args a{call, {}};
  auto title = a.text("title", false);
  auto default_path = a.text("defaultPath", false);
  bool multiple = a.flag("multiple");
  bool directory = a.flag("directory");
  if (!a.error.empty()) return respond(fail(a.error));
  if (app.headless()) return respond(fail("Dialogs need a window."));
  Window* parent = app.window(call.window);
  bool save = op == "save";
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title ? title->c_str() : nullptr,
      parent && parent->gtk_window() ? GTK_WINDOW(parent->gtk_window()) : nullptr,
      save ? GTK_FILE_CHOOSER_ACTION_SAVE
           : (directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN),
      nullptr, nullptr);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  // A save dialog names one target, so `multiple` is ignored there.
  gtk_file_chooser_set_select_multiple(fc, !save && multiple);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  if (default_path && !default_path->empty()) {
    struct stat st {};
    // An existing folder is opened as the starting place. Otherwise a save dialog splits an
    // absolute path: "/a/b.txt" opens "/a" and proposes "b.txt", while a relative path is used
    // whole as the proposed name. An open dialog preselects the file, and only for an absolute
    // path.
    if (::stat(default_path->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      gtk_file_chooser_set_current_folder(fc, default_path->c_str());
    } else if (save) {
      auto slash = default_path->rfind('/');
      if (slash != std::string::npos && default_path->front() == '/') {
        gtk_file_chooser_set_current_folder(
            fc, slash == 0 ? "/" : default_path->substr(0, slash).c_str());
        gtk_file_chooser_set_current_name(fc, default_path->substr(slash + 1).c_str());
      } else {
        gtk_file_chooser_set_current_name(fc, default_path->c_str());
      }
    } else if (default_path->front() == '/') {
      gtk_file_chooser_set_filename(fc, default_path->c_str());
    }
  }
  if (const Json* filters = a.get("filters"); filters && filters->is_array()) {
    for (const auto& f : *filters) {
      if (!f.is_object()) continue;
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.value("name", std::string()).c_str());
      if (auto it = f.find("extensions"); it != f.end() && it->is_array()) {
        for (const auto& e : *it) {
          if (!e.is_string()) continue;
          std::string ext = e.get<std::string>();
          std::string pattern = "*.";
          // Each letter becomes a pair so that the match ignores case: "png" turns into
          // "*.[pP][nN][gG]" and "7z" into "*.7[zZ]".
          for (char c : ext) {
            unsigned char u = static_cast<unsigned char>(c);
            if (std::isalpha(u)) {
              pattern += '[';
              pattern += static_cast<char>(std::tolower(u));
              pattern += static_cast<char>(std::toupper(u));
              pattern += ']';
            } else {
              pattern += c;
            }
          }
          // The extension "*" stands for all files; "*.*" would leave out names without a dot.
          gtk_file_filter_add_pattern(filter, ext == "*" ? "*" : pattern.c_str());
        }
      }
      // The chooser takes over the new filter's floating reference, so it is not released here.
      gtk_file_chooser_add_filter(fc, filter);
    }
  }
  // What the handler needs once this function has returned. It keeps a bare pointer to the app,
  // which must outlive the dialog.
  struct Pending {
    App* app;
    Responder respond;
    bool save;
    bool multiple;
    bool directory;
  };
  auto* pending = new Pending{&app, std::move(respond), save, multiple, directory};
  g_signal_connect(chooser, "response",
                   G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     // Takes ownership back from the raw pointer given to the signal, so the state
                     // is freed on every way out of the handler.
                     std::unique_ptr<Pending> p(static_cast<Pending*>(data));
                     Json answer = nullptr;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
                       Json list = Json::array();
                       for (GSList* l = files; l; l = l->next) {
                         // The name is copied before GLib's buffer is freed on the next line; each
                         // list element owns its text, and the list itself is freed after the
                         // loop.
                         std::string path = static_cast<char*>(l->data);
                         g_free(l->data);
                         // File names on Linux may be any bytes, but JSON text must be valid
                         // UTF-8, so such a name is left out of the answer and of the scope.
                         if (!is_valid_utf8(path)) continue;
                         // The user's choice is what grants access: the path joins the fs scope
                         // before the page learns of it, so a following fs call can use it.
                         if (p->directory)
                           (void)p->app->fs_scope().allow_directory(path);
                         else
                           (void)p->app->fs_scope().allow_file(path);
                         list.push_back(path);
                       }
                       g_slist_free(files);
                       // Cancelling, or a choice with no usable name, answers null. With
                       // `multiple` the answer is a list even for a single file.
                       if (!list.empty()) answer = p->multiple ? list : list.front();
                     }
                     p->respond(ok_json(answer));
                     // Gives up the reference from gtk_file_chooser_native_new, which the caller
                     // owns. It has to last until here, as show returns without waiting.
                     g_object_unref(dialog);
                   }),
                   pending);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// An unknown size becomes JSON null, not zeros.
Json size_json(std::optional<Size> s) {
  if (!s) return nullptr;
  return Json{{"width", s->width}, {"height", s->height}};
}

// Acts on the window that made the call; these operations take no label for another one.
ShellReply window_op(App& app, const InvokeCall& call, const std::string& op) {
  Window* w = app.window(call.window);
  if (w == nullptr) return fail("The calling window is gone.");
  if (op == "title") return ok_json(w->title());
  if (op == "inner_size") return ok_json(size_json(w->inner_size()));
  if (op == "outer_size") return ok_json(size_json(w->outer_size()));
  if (op == "scale_factor") {
    auto m = w->current_monitor();
    // With no monitor known, a scale of 1.0 is reported.
    return ok_json(m ? m->scale : 1.0);
  }
  if (op == "current_monitor") {
    auto m = w->current_monitor();
    if (!m) return ok_json(nullptr);
    return ok_json(Json{{"scaleFactor", m->scale},
                        {"workArea",
                         {{"x", m->work_x},
                          {"y", m->work_y},
                          {"width", m->work_width},
                          {"height", m->work_height}}}});
  }
  if (op == "is_maximized") return ok_json(w->is_maximized());
  if (op == "get_all_windows") return ok_json(app.window_labels());
  if (op == "destroy") {
    // Destruction is posted instead of done inside the call. The label is copied and looked up
    // again when the task runs, because the window pointer may be stale by then and the call is
    // gone.
    app.post_main([&app, label = call.window] {
      if (Window* win = app.window(label)) win->destroy();
    });
    return ok_json(nullptr);
  }
  if (op == "internal_toggle_maximize") {
    // Without a GTK window nothing is toggled, yet the reply is still a success.
    if (w->gtk_window()) {
      if (w->is_maximized())
        gtk_window_unmaximize(GTK_WINDOW(w->gtk_window()));
      else
        w->maximize();
    }
    return ok_json(nullptr);
  }
  return fail("The shell does not offer " + call.command + " here.");
}

// Listening is recorded on the calling window, while emitting goes by label and can reach other
// windows.
ShellReply event_op(App& app, const InvokeCall& call, const std::string& op) {
  Args a{call, {}};
  auto event = a.text("event");
  if (!a.error.empty()) return fail(a.error);
  Window* w = app.window(call.window);
  if (op == "listen" || op == "unlisten") {
    // If the calling window has gone, there is nothing to record and the reply is still null.
    if (w) w->page_listen(*event, op == "listen");
    return ok_json(nullptr);
  }
  Json payload = a.get("payload") ? *a.get("payload") : Json(nullptr);
  if (op == "emit") {
    // A window that cannot be reached does not stop the others, and its failure is not reported.
    // emit_to, with a single target, does report it.
    for (const auto& label : app.window_labels()) (void)app.emit_to(label, *event, payload);
    return ok_json(nullptr);
  }
  if (op == "emit_to") {
    auto target = a.text("target");
    if (!a.error.empty()) return fail(a.error);
    if (auto ok = app.emit_to(*target, *event, payload); !ok) return fail(ok.error());
    return ok_json(nullptr);
  }
  return fail("The shell does not offer " + call.command + " here.");
}

// Filled by the first shell.boot call and read by shell.boot_state; hold the mutex for both.
struct BootState {
  std::mutex mutex;
  bool booted = false;
  double at_ms = 0;
  Json report;
};
BootState& boot_state() {
  static BootState b;
  return b;
}

// handle_builtin refuses a name that is absent here, even if a branch for it exists. A new
// operation therefore needs both an entry here and a branch in its area.
const char* kImplemented[] = {
    "app.name",
    "app.version",
    "app.identifier",
    "app.shell_version",
    "app.bundle_type",
    "app.supports_multiple_windows",
    "event.emit",
    "event.emit_to",
    "event.listen",
    "event.unlisten",
    "path.basename",
    "path.dirname",
    "path.extname",
    "path.is_absolute",
    "path.join",
    "path.normalize",
    "path.resolve",
    "path.resolve_directory",
    "resources.close",
    "window.title",
    "window.inner_size",
    "window.outer_size",
    "window.scale_factor",
    "window.current_monitor",
    "window.is_maximized",
    "window.get_all_windows",
    "window.destroy",
    "window.internal_toggle_maximize",
    "webview.get_all_webviews",
    "webview.webview_size",
    "dialog.open",
    "dialog.save",
    "fs.exists",
    "fs.mkdir",
    "fs.open",
    "fs.read_dir",
    "fs.read_file",
    "fs.remove",
    "fs.rename",
    "fs.stat",
    "fs.write",
    "fs.write_file",
    "shell.boot",
    "shell.boot_state",
};

}  // namespace

// Compares the full name including its area, so "fs.open" and "dialog.open" are separate entries.
bool builtin_implemented(std::string_view op) {
  return std::any_of(std::begin(kImplemented), std::end(kImplemented),
                     [&](const char* n) { return op == n; });
}

// Several grants may name the same window, and their operations add up: a grant that lacks the
// operation does not end the search. Window labels and operation names must match exactly, and a
// window in no grant gets nothing, shell operations included.
bool builtin_granted(const AppContext& context, std::string_view window, std::string_view op) {
  for (const auto& grant : context.grants) {
    bool window_ok =
        std::find(grant.windows.begin(), grant.windows.end(), window) != grant.windows.end();
    if (!window_ok) continue;
    // The shell's own boot report belongs to every granted window.
    if (op.rfind("shell.", 0) == 0) return true;
    if (std::find(grant.operations.begin(), grant.operations.end(), op) != grant.operations.end()) {
      return true;
    }
  }
  return false;
}

// Maps a folder name used by pages to a path. Errors from the platform lookup are passed on
// unchanged. The two app folders are the base folder plus the app's identifier; nothing is created
// here.
std::expected<std::string, std::string> resolve_known_folder(const AppContext& context,
                                                             std::string_view name) {
  if (name == "home") return platform::home_dir();
  if (name == "document") return platform::documents_dir();
  if (name == "download") return platform::downloads_dir();
  if (name == "appLocalData") {
    auto base = platform::local_app_data_dir();
    if (!base) return base;
    return *base + "/" + context.identifier;
  }
  if (name == "localData") return platform::local_app_data_dir();
  if (name == "config") return platform::roaming_data_dir();
  if (name == "appConfig") {
    auto base = platform::roaming_data_dir();
    if (!base) return base;
    return *base + "/" + context.identifier;
  }
  if (name == "resource" || name == "executable") return platform::program_dir();
  return std::unexpected("Unknown folder name " + std::string(name) + ".");
}

// Each path through here answers once, either directly or by handing `respond` to dialog_op.
void handle_builtin(App& app, InvokeCall&& call, Responder respond) {
  const std::string& name = call.command;
  // Grants are checked before the list, so a name that is neither granted nor implemented gets
  // 403, not 400.
  if (!builtin_granted(app.context(), call.window, name)) {
    respond(json_shell_reply(403, Json(name + " is not allowed for this window.")));
    return;
  }
  if (!builtin_implemented(name)) {
    respond(json_shell_reply(400, Json("The shell does not offer " + name + ".")));
    return;
  }
  // Splits at the first dot: "path.resolve_directory" gives area "path" and operation
  // "resolve_directory". Each name in kImplemented has a dot, so the split holds once the checks
  // above have passed.
  auto dot = name.find('.');
  std::string area = name.substr(0, dot);
  std::string op = name.substr(dot + 1);
  if (area == "fs") return respond(fs_op(app, call, op));
  if (area == "path") return respond(path_op(app, call, op));
  if (area == "event") return respond(event_op(app, call, op));
  if (area == "window") return respond(window_op(app, call, op));
  // Only the dialog gets the responder itself, because its answer comes after this function has
  // returned.
  if (area == "dialog") return dialog_op(app, std::move(call), op, std::move(respond));
  if (area == "resources") {
    const Json* rid = call.args.contains("rid") ? &call.args["rid"] : nullptr;
    // Negative numbers, fractions and text are refused before the lookup.
    if (!rid || !rid->is_number_unsigned())
      return respond(
          fail("Invalid argument `rid` for resources.close: a handle number is required."));
    std::lock_guard lock(handles().mutex);
    auto it = handles().fds.find(rid->get<std::uint64_t>());
    if (it == handles().fds.end()) return respond(fail("That handle is not open."));
    ::close(it->second);
    // The entry must go along with the close: the system reuses descriptor numbers, and a leftover
    // entry would then reach some other file.
    handles().fds.erase(it);
    return respond(ok_json(nullptr));
  }
  if (area == "app") {
    const AppContext& c = app.context();
    if (op == "name") return respond(ok_json(c.product_name));
    if (op == "version") return respond(ok_json(c.version));
    if (op == "identifier") return respond(ok_json(c.identifier));
    if (op == "shell_version") {
      // These getters report the WebKitGTK library loaded at run time, not the headers used for
      // the build.
      return respond(ok_json(std::to_string(webkit_get_major_version()) + "." +
                             std::to_string(webkit_get_minor_version()) + "." +
                             std::to_string(webkit_get_micro_version())));
    }
    if (op == "bundle_type") return respond(ok_json("deb"));
    if (op == "supports_multiple_windows") return respond(ok_json(true));
  }
  if (area == "webview") {
    if (op == "get_all_webviews") return respond(ok_json(app.window_labels()));
    if (op == "webview_size") {
      Window* w = app.window(call.window);
      // Reports the window's inner size as the webview's size, or null when the window has gone.
      return respond(ok_json(size_json(w ? w->inner_size() : std::nullopt)));
    }
  }
  if (area == "shell") {
    auto& b = boot_state();
    std::lock_guard lock(b.mutex);
    if (op == "boot") {
      // Only the first report counts, so a reloaded page does not overwrite the time and content
      // of the first boot.
      if (!b.booted) {
        b.booted = true;
        b.at_ms = App::process_millis();
        b.report = call.args;
        if (std::getenv("PELMAR_BOOT_REPORT") != nullptr) {
          std::printf("PELMAR_BOOTED %.3f\n", b.at_ms);
          // Output to a pipe is buffered in blocks, so without the flush a waiting reader would
          // not see the line yet.
          std::fflush(stdout);
        }
      }
      return respond(ok_json(nullptr));
    }
    if (op == "boot_state") {
      // Before the first boot call this gives false, 0 and null.
      return respond(ok_json(Json{{"booted", b.booted}, {"atMs", b.at_ms}, {"report", b.report}}));
    }
  }
  // Reached when an area was recognised but none of its branches took the operation, so the caller
  // still gets an answer.
  respond(json_shell_reply(400, Json("The shell does not offer " + name + ".")));
}

}  // namespace pelmar::shell
