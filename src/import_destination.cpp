/*
 * Builds an imported project in a private staging folder beside its final place, then gives it the
 * project's name in a single rename. Begin reserves the folder and stores an entry under a random
 * token; later calls name the token to rename or copy files in, until commit or discard ends it.
 * Entries share one map, used under its mutex. The work goes through held descriptors, and the
 * staging folder's identity is checked again around each step that changes things, so a folder
 * swapped meanwhile is noticed. The last part binds these functions to page commands.
 */
#include "import_destination.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "agent_channel/user_only.h"
#include "course_file_rules.h"
#include "platform/file_copy.h"
#include "shell/file_io.h"

namespace pelmar {
namespace {

constexpr const char* kMainOnly =
    "Import destinations are available only in the main editor window.";
// The leading dot keeps the folder out of ordinary listings; the token added after it makes the
// name unique.
constexpr const char* kStagingPrefix = ".dunmarrow-import-";
constexpr const char* kLinkRefused =
    "Choose a regular local folder; linked or redirected folders are not accepted for import.";
constexpr const char* kNotActive = "This import destination is no longer active.";
// Answered wherever an item is no longer the one being held, which includes the rename of a single
// file and not just cleanup.
constexpr const char* kChanged = "The import staging folder changed; cleanup was refused.";
constexpr const char* kNameTaken =
    "A file or folder already uses this project name. Choose a different name; nothing will be "
    "replaced.";

// The error number is passed in because errno may be overwritten by a later call, such as a close,
// before the sentence is built.
std::string sys(const char* sentence, int err) {
  return std::string(sentence) + ": " + system_error_text(err);
}

// Sole owner of one descriptor, with -1 for none. Declaring the moves removes the copies, so two
// owners can never close the same number.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd = o.fd;
      o.fd = -1;
    }
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  // Hands the descriptor over without closing it; from then on the caller must close it.
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};

// Owns a descriptor for every folder from "/" down to the one in use, in that order. last() is the
// folder itself and needs a chain that is not empty.
struct HeldChain {
  std::vector<int> fds;
  HeldChain() = default;
  HeldChain(HeldChain&& o) noexcept : fds(std::move(o.fds)) { o.fds.clear(); }
  HeldChain& operator=(HeldChain&& o) noexcept {
    close_all();
    fds = std::move(o.fds);
    // A moved-from vector is only promised to be in some valid state; clearing it makes sure that
    // the source does not close descriptors it gave away.
    o.fds.clear();
    return *this;
  }
  ~HeldChain() { close_all(); }
  void close_all() {
    for (int f : fds) ::close(f);
    fds.clear();
  }
  int last() const { return fds.back(); }
};

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The high bits of the first byte give the length: 0xC3 shifted by 5 is 6, so two bytes. A
    // continuation byte such as 0x80 matches no pattern and gives 0, which is refused.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    // 0xC0 and 0xC1 could only spell an ASCII character in two bytes, a second form for the same
    // text that UTF-8 forbids.
    if (n == 2 && c < 0xC2) return false;
    i += n;
  }
  return true;
}

// Keeps empty pieces so callers can see them: "a//b" gives "a", "", "b", and "a/" ends with an
// empty one. Even empty input gives one empty piece, so back() on the result is valid.
std::vector<std::string> split(std::string_view s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= s.size()) {
    auto end = s.find('/', start);
    if (end == std::string_view::npos) end = s.size();
    out.emplace_back(s.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Opens one item relative to dirfd without following a link at its last step.
std::expected<Fd, std::string> hold_at(int dirfd, const std::string& name) {
  // O_PATH needs no read permission on the item. Combined with O_NOFOLLOW it opens a link itself
  // instead of failing, which is why the link test below is needed. Files are accepted as well as
  // folders, so callers that need a folder must test for it. The name must be a single component,
  // since links in earlier ones would be followed.
  int f = ::openat(dirfd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (f < 0) return std::unexpected(sys("Cannot hold the import folder safely", errno));
  Fd held(f);
  struct stat st {};
  if (::fstat(f, &st) != 0)
    return std::unexpected(sys("Cannot hold the import folder safely", errno));
  if (S_ISLNK(st.st_mode)) return std::unexpected(kLinkRefused);
  return held;
}

std::expected<struct stat, std::string> stat_fd(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(system_error_text(errno));
  return st;
}

std::expected<std::string, std::string> local_display_path(const std::string& path) {
  if (auto ok = require_local_absolute_path(path); !ok)
    return std::unexpected("Choose an absolute local folder: " + ok.error());
  // The path goes into JSON answers, and the JSON library throws when it writes text that is not
  // UTF-8.
  if (!valid_utf8(path)) return std::unexpected("The folder name cannot be represented.");
  return path;
}

// Walks down from "/" one component at a time. A single open of the full path would refuse a link
// only at its last step and follow those before it. "/srv/data" gives three descriptors: "/",
// "srv" and "data". On failure the chain's destructor closes what was opened so far.
std::expected<HeldChain, std::string> hold_folder_chain(const std::string& path) {
  auto display = local_display_path(path);
  if (!display) return std::unexpected(display.error());
  HeldChain chain;
  int root = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return std::unexpected(sys("Cannot hold the import folder safely", errno));
  chain.fds.push_back(root);
  for (const auto& part : split(display->substr(1))) {
    // Doubled or trailing slashes give empty pieces, and "/" alone gives nothing else, which
    // leaves just the root in the chain.
    if (part.empty()) continue;
    if (part == "." || part == "..")
      return std::unexpected("Relative path segments are not accepted for import.");
    auto held = hold_at(chain.last(), part);
    if (!held) return std::unexpected(held.error());
    auto st = stat_fd(held->fd);
    if (!st) return std::unexpected(st.error());
    if (!S_ISDIR(st->st_mode)) return std::unexpected("The import parent must be a directory.");
    // Ownership passes from the temporary Fd to the chain; without release() the descriptor would
    // be closed at the end of this pass.
    chain.fds.push_back(held->release());
  }
  return chain;
}

std::expected<std::string, std::string> canonical(const std::string& p) {
  // With a null buffer realpath allocates the result, so it has to be freed after copying.
  char* r = ::realpath(p.c_str(), nullptr);
  if (!r) return std::unexpected(system_error_text(errno));
  std::string out(r);
  std::free(r);
  return out;
}

std::string join(const std::string& a, const std::string& b) {
  // The root already ends in a slash; the plain form would give "//name".
  return a == "/" ? "/" + b : a + "/" + b;
}

std::string last_component(const std::string& p) {
  auto pos = p.find_last_of('/');
  return pos == std::string::npos ? p : p.substr(pos + 1);
}

// The destination name must be free: nothing of any kind may use it.
std::expected<void, std::string> require_free(int parent_fd, const std::string& name) {
  struct stat st {};
  // Links are not followed, so even one that points nowhere counts as using the name.
  if (::fstatat(parent_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
    return std::unexpected(kNameTaken);
  // Only ENOENT means free. Other errors, such as a denied lookup, say nothing about the name and
  // must not pass as free.
  if (errno != ENOENT) return std::unexpected(system_error_text(errno));
  return {};
}

// An inode number is unique only within its device, so an identity is always the pair.
std::expected<FileIdentity, std::string> identity_of_fd(int fd) {
  auto st = stat_fd(fd);
  if (!st) return std::unexpected(st.error());
  return FileIdentity{st->st_dev, st->st_ino};
}

std::expected<FileIdentity, std::string> path_identity(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(system_error_text(errno));
  if (S_ISLNK(st.st_mode))
    return std::unexpected("The owned import folder was replaced by a link.");
  return FileIdentity{st.st_dev, st.st_ino};
}

// Compares three views of the staging folder with the identity stored at the start: the held
// descriptor, the full path and the name inside the held parent. The path view notices a replaced
// folder higher up, the parent view a replaced staging folder. The check counts only for the
// moment it runs, so callers repeat it after each step that takes time. It takes no lock; the
// caller holds the state mutex.
std::expected<void, std::string> check_staging_identity(const ImportDestinationEntry& e) {
  if (e.committed) return std::unexpected("This import was already committed.");
  auto held = identity_of_fd(e.staging_handle);
  if (!held) return std::unexpected(held.error());
  auto by_path = path_identity(e.staging_dir);
  if (!by_path) return std::unexpected(by_path.error());
  // The name inside the held parent must still be the held folder too.
  struct stat st {};
  if (::fstatat(e.parent_fd(), e.staging_name().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return std::unexpected(system_error_text(errno));
  FileIdentity in_parent{st.st_dev, st.st_ino};
  if (*held != e.staging_identity || *by_path != e.staging_identity ||
      in_parent != e.staging_identity || S_ISLNK(st.st_mode))
    return std::unexpected(kChanged);
  return {};
}

// Empties a held folder; never follows a link and stops at the first one.
std::expected<void, std::string> remove_staging_tree(int dirfd) {
  // Opens a second descriptor for the listing, because closedir closes the one it was given. The
  // caller's dirfd is still needed for the removals, and the listing starts from the beginning.
  int listing = ::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0)
    return std::unexpected(sys("Cannot remove the owned import staging folder", errno));
  DIR* dir = ::fdopendir(listing);
  if (!dir) {
    int err = errno;
    ::close(listing);
    return std::unexpected(sys("Cannot remove the owned import staging folder", err));
  }
  // Names are gathered before anything is removed, since deleting entries during a directory read
  // can upset what readdir returns next.
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error. Only an errno cleared beforehand tells
  // them apart.
  errno = 0;
  while (dirent* d = ::readdir(dir)) {
    std::string n = d->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  int read_err = errno;
  ::closedir(dir);
  if (read_err != 0)
    return std::unexpected(sys("Cannot remove the owned import staging folder", read_err));
  for (const auto& n : names) {
    // A link makes hold_at fail, which ends the removal here. What was removed before it stays
    // removed.
    auto held = hold_at(dirfd, n);
    if (!held) return std::unexpected(held.error());
    auto st = stat_fd(held->fd);
    if (!st) return std::unexpected(st.error());
    if (S_ISDIR(st->st_mode)) {
      // The held descriptor is O_PATH and cannot be listed, so the folder is opened again for
      // reading. The comparison below makes sure that both opens reached the same folder before
      // its contents are deleted.
      int sub = ::openat(dirfd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0)
        return std::unexpected(sys("Cannot remove the owned import staging folder", errno));
      Fd subfd(sub);
      auto same = stat_fd(sub);
      if (!same || same->st_ino != st->st_ino || same->st_dev != st->st_dev)
        return std::unexpected(kChanged);
      // Contents go first because a folder can only be removed when it is empty. subfd still owns
      // the descriptor passed down.
      if (auto r = remove_staging_tree(sub); !r) return r;
      if (::unlinkat(dirfd, n.c_str(), AT_REMOVEDIR) != 0)
        return std::unexpected(sys("Cannot remove the owned import staging folder", errno));
    } else {
      if (::unlinkat(dirfd, n.c_str(), 0) != 0)
        return std::unexpected(sys("Cannot remove the owned import staging folder", errno));
    }
  }
  return {};
}

// Removes the staging folder in a fixed order: page access goes first, so nothing new is written
// through the scope while the folder is emptied, then the contents through the held descriptor,
// then the name. Identity is checked before each of the three. The map entry is left to the
// caller, so after a failure the same token can be tried again.
std::expected<void, std::string> release_import_staging(ImportDestinationEntry& e,
                                                        const ImportDestinationHost& host) {
  if (auto ok = check_staging_identity(e); !ok) return ok;
  if (!host.scope_forbid_folder) return std::unexpected("The file-system scope is unavailable.");
  if (auto f = host.scope_forbid_folder(e.staging_dir); !f) return f;
  if (auto ok = check_staging_identity(e); !ok) return ok;
  if (auto r = remove_staging_tree(e.staging_handle); !r) return r;
  if (auto ok = check_staging_identity(e); !ok) return ok;
  // rmdir semantics: this fails if anything was added to the folder after it was emptied, so
  // unexpected files are not lost.
  if (::unlinkat(e.parent_fd(), e.staging_name().c_str(), AT_REMOVEDIR) != 0)
    return std::unexpected(sys("Cannot remove the owned import staging folder", errno));
  return {};
}

// Windows keeps these device names whatever the extension, so the test looks at the part before
// the first dot, in upper case: "com1.json" becomes "COM1" and is refused. "COM0" and "COM10"
// pass, the first by its digit and the second by its length.
bool reserved_stem(std::string_view seg) {
  std::string stem(seg.substr(0, seg.find('.')));
  for (char& c : stem)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" ||
      stem == "CONOUT$")
    return true;
  return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
         stem[3] >= '1' && stem[3] <= '9';
}

// Looks for the files a finished import must have, one for an archive and five otherwise. Each
// must exist, be reached without a link and not be a folder; what it contains is not examined.
std::expected<void, std::string> check_required_files(const ImportDestinationEntry& e) {
  static const std::vector<std::string> full = {"course.zoz.json", "history/log.jsonl",
                                                "project.json", "fidelity-report.md",
                                                "fidelity-report.json"};
  static const std::vector<std::string> archive = {"course.zoz.json"};
  for (const auto& rel : e.project_archive ? archive : full) {
    auto parts = split(rel);
    Fd cur;
    int at = e.staging_handle;
    // For "history/log.jsonl" the first pass holds "history" below the staging folder and the
    // second holds the file below that.
    for (const auto& part : parts) {
      auto held = hold_at(at, part);
      if (!held) return std::unexpected(held.error());
      // The assignment closes the previous folder, which is fine only because the child has been
      // opened from it already.
      cur = std::move(*held);
      at = cur.fd;
    }
    auto st = stat_fd(cur.fd);
    if (!st) return std::unexpected(st.error());
    if (S_ISDIR(st->st_mode))
      return std::unexpected("The import has not finished writing its project files.");
  }
  return {};
}

}  // namespace

// Erasing an entry from the map is what closes its descriptors; nothing on the disk is removed
// here.
ImportDestinationEntry::~ImportDestinationEntry() {
  for (int f : held_folders) ::close(f);
  held_folders.clear();
  if (staging_handle >= 0) ::close(staging_handle);
}

std::string ImportDestinationEntry::staging_name() const { return last_component(staging_dir); }
std::string ImportDestinationEntry::destination_name() const {
  return last_component(destination_dir);
}

// Accepts only relative paths that mean the same on Windows as here, so an imported project can be
// moved between systems. Bytes are tested first, then each segment.
bool portable_staging_path(std::string_view path) {
  if (path.empty() || !valid_utf8(path)) return false;
  for (std::size_t i = 0; i < path.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    if (c == 0 || c == ':' || c == '\\' || c < 32 || c == 127) return false;
    // In UTF-8 the control characters U+0080 to U+009F are 0xC2 followed by 0x80 to 0x9F, so they
    // need a test over two bytes.
    if (c == 0xC2 && i + 1 < path.size() && static_cast<unsigned char>(path[i + 1]) <= 0x9F)
      return false;
    if (c == '"' || c == '*' || c == '<' || c == '>' || c == '?' || c == '|') return false;
  }
  for (const auto& seg : split(path)) {
    // An empty segment covers a leading, doubled or trailing slash, which rules out absolute
    // paths; ".." would climb out of the staging folder. Windows drops a trailing space or dot, so
    // two different names could meet there.
    if (seg.empty() || seg == "." || seg == ".." || seg.back() == ' ' || seg.back() == '.')
      return false;
    if (reserved_stem(seg)) return false;
  }
  return true;
}

nlohmann::ordered_json import_destination_json(const ImportDestination& d) {
  nlohmann::ordered_json j;
  j["token"] = d.token;
  j["stagingDir"] = d.staging_dir;
  j["destinationDir"] = d.destination_dir;
  j["projectName"] = d.project_name;
  return j;
}

nlohmann::ordered_json import_commit_result_json(const ImportCommitResult& r) {
  nlohmann::ordered_json j;
  j["destinationDir"] = r.destination_dir;
  // The key is absent when all went well, so its presence alone tells the page that there is
  // something to show.
  if (r.cleanup_warning) j["cleanupWarning"] = *r.cleanup_warning;
  return j;
}

// Reserves the staging folder and answers its token and paths. Nothing is created at the
// destination; its name is only checked. The lock is held throughout, so two calls cannot
// interleave. Checks come before the folder is made, and each failure after that either removes
// the empty folder or says where it was kept.
std::expected<ImportDestination, std::string> begin_import_destination(
    ImportDestinations& state, const ImportDestinationHost& host, const std::string& window_label,
    const std::string& project_name, const std::optional<std::string>& parent_dir,
    bool project_archive) {
  if (window_label != "main") return std::unexpected(kMainOnly);
  std::lock_guard<std::mutex> lock(state.mutex);
  if (!host.documents_folder) return std::unexpected("The Documents folder is unavailable.");
  auto documents = host.documents_folder();
  if (!documents) return std::unexpected(documents.error());
  if (auto ok = check_project_name(project_name); !ok) return std::unexpected(ok.error());

  std::string parent;
  HeldChain chain;
  if (parent_dir) {
    // Walking the path as given refuses links in it. This has to come before realpath, which would
    // resolve them silently. The chain is only a check and closes at the end of this block.
    auto given = hold_folder_chain(*parent_dir);
    if (!given) return std::unexpected(given.error());
    auto canon = canonical(*parent_dir);
    if (!canon) return std::unexpected(canon.error());
    auto permitted = [&](const std::string& p) {
      return (host.scope_allows_path && host.scope_allows_path(p)) ||
             (host.is_planned_parent && host.is_planned_parent(p));
    };
    // Both the path as typed and its resolved form must be permitted, so neither spelling can
    // reach a folder that was not chosen.
    if (!permitted(*parent_dir) || !permitted(*canon))
      return std::unexpected(
          "Choose the project parent folder with the folder picker before importing.");
    auto display = local_display_path(*canon);
    if (!display) return std::unexpected(display.error());
    parent = *display;
    // Hold the chain of the folder actually used; every later step is relative to it.
    auto held = hold_folder_chain(parent);
    if (!held) return std::unexpected(held.error());
    chain = std::move(*held);
  } else {
    auto docs_chain = hold_folder_chain(*documents);
    if (!docs_chain) return std::unexpected(docs_chain.error());
    auto canon = canonical(*documents);
    if (!canon) return std::unexpected(canon.error());
    auto display = local_display_path(*canon);
    if (!display) return std::unexpected(display.error());
    // The result is used as a direct child of the Documents folder: only its last component is
    // taken and made relative to the held chain.
    parent = prefer_existing_folder(*display, "Dunmarrow", "Pelmar");
    auto held = hold_folder_chain(*display);
    if (!held) return std::unexpected(held.error());
    chain = std::move(*held);
    std::string name = last_component(parent);
    // An existing entry is accepted for now; hold_at then refuses a link, and the directory test
    // after this block refuses a file.
    if (::mkdirat(chain.last(), name.c_str(), 0755) != 0 && errno != EEXIST)
      return std::unexpected(system_error_text(errno));
    auto folder = hold_at(chain.last(), name);
    if (!folder) return std::unexpected(folder.error());
    chain.fds.push_back(folder->release());
  }
  auto pst = stat_fd(chain.last());
  if (!pst) return std::unexpected(pst.error());
  if (!S_ISDIR(pst->st_mode))
    return std::unexpected("The project parent must be a regular directory.");

  std::string folder_name;
  // A name for a chosen folder is used as it is, and one already taken is an error. In the default
  // folder a free variant is looked for instead, and the reply carries the name that was settled
  // on.
  if (parent_dir) {
    folder_name = project_name;
  } else {
    auto free_name = first_free_project_name(parent, project_name);
    if (!free_name) return std::unexpected(free_name.error());
    folder_name = *free_name;
  }
  // Asks again through the held parent, since the search above went by path.
  if (auto ok = require_free(chain.last(), folder_name); !ok) return std::unexpected(ok.error());
  // The token, user and permissions are all prepared before mkdirat, so a failure in them leaves
  // nothing on the disk to clean up.
  auto token = random_hex_token();
  if (!token) return std::unexpected(token.error());
  auto sid = current_user_sid();
  if (!sid) return std::unexpected(sid.error());
  auto desc = build_private_descriptor(*sid, true, false);
  if (!desc) return std::unexpected(desc.error());

  auto entry = std::make_unique<ImportDestinationEntry>();
  entry->token = *token;
  // Staging sits in the same parent as the destination, which keeps both on one file system; a
  // rename across file systems would fail.
  entry->staging_dir = join(parent, kStagingPrefix + *token);
  entry->destination_dir = join(parent, folder_name);
  entry->project_archive = project_archive;
  std::string staging_name = entry->staging_name();
  // mkdirat fails if the name exists, so a folder that was already there is never adopted as
  // staging.
  if (::mkdirat(chain.last(), staging_name.c_str(), desc->mode) != 0)
    return std::unexpected(sys("Cannot reserve a private import folder", errno));

  // Opened for reading and not with O_PATH, because fchmod and check_private_fd below work on this
  // descriptor.
  int sfd =
      ::openat(chain.last(), staging_name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  std::expected<FileIdentity, std::string> ident =
      sfd < 0 ? std::expected<FileIdentity, std::string>(
                    std::unexpected(sys("Cannot hold the import folder safely", errno)))
              : identity_of_fd(sfd);
  // Without an identity there is no proof that the name still belongs to the folder just made, so
  // it is left in place and the answer says where.
  if (!ident) {
    if (sfd >= 0) ::close(sfd);
    return std::unexpected(
        "IMPORT_CLEANUP_FAILED: Import setup failed: " + ident.error() +
        ". The reserved folder at " + entry->staging_dir +
        " could not be safely identified for cleanup and was kept. No project was created.");
  }
  entry->staging_handle = sfd;
  entry->staging_identity = *ident;
  // The entry now owns the parent chain and closes it in its destructor. Clearing the local chain
  // keeps it from closing the same numbers when it goes out of scope.
  entry->held_folders = std::move(chain.fds);
  chain.fds.clear();

  // Mode bits may have been narrowed by the umask only; make them exact before the check.
  ::fchmod(sfd, desc->mode);
  std::expected<void, std::string> verified = check_private_fd(sfd, *sid);
  if (verified) {
    // A folder made a moment ago must be empty. Anything inside means that something else reached
    // it, and it must not become part of the project.
    int listing = ::openat(sfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
      verified = std::unexpected(system_error_text(errno));
      if (listing >= 0) ::close(listing);
    } else {
      while (dirent* d = ::readdir(dir)) {
        std::string n = d->d_name;
        if (n != "." && n != "..")
          verified =
              std::unexpected(std::string("The new import folder is unexpectedly occupied."));
      }
      ::closedir(dir);
    }
  }
  if (!verified) {
    // Only an rmdir follows, never the recursive removal, so files found inside are kept and make
    // the cleanup fail visibly.
    auto cleaned = check_staging_identity(*entry);
    if (cleaned && ::unlinkat(entry->parent_fd(), staging_name.c_str(), AT_REMOVEDIR) != 0)
      cleaned = std::unexpected(sys("Cannot remove the owned import staging folder", errno));
    if (cleaned)
      return std::unexpected("Import setup failed: " + verified.error() +
                             ". The empty staging folder was removed; no project was created.");
    // The IMPORT_CLEANUP_FAILED prefix is used only where a folder stays behind, which sets these
    // answers apart from a plain failed setup.
    return std::unexpected("IMPORT_CLEANUP_FAILED: Import setup failed: " + verified.error() +
                           ". Cleanup also failed: " + cleaned.error() +
                           ". The reserved folder at " + entry->staging_dir +
                           " was kept; no project was created.");
  }

  // Copied out now because the entry is moved into the map before the function returns.
  ImportDestination reply{entry->token, entry->staging_dir, entry->destination_dir, folder_name};
  auto granted = host.scope_allow_folder
                     ? host.scope_allow_folder(entry->staging_dir)
                     : std::expected<void, std::string>(
                           std::unexpected(std::string("The file-system scope is unavailable.")));
  // Without access the page could not write its files, so the whole reservation is undone and not
  // left as an entry that cannot be used.
  if (!granted) {
    auto released = release_import_staging(*entry, host);
    if (released)
      return std::unexpected("Cannot grant the import staging folder: " + granted.error() +
                             ". The staging folder was removed; no project was created.");
    return std::unexpected(
        "IMPORT_CLEANUP_FAILED: Cannot grant the import staging folder: " + granted.error() +
        ". Cleanup also failed: " + released.error() + ". The reserved folder at " +
        entry->staging_dir + " was kept; no project was created.");
  }
  // Stored last, so no failing path leaves a token behind. std::move is only a cast, so the key is
  // read before the assignment empties the pointer.
  state.entries[entry->token] = std::move(entry);
  return reply;
}

// Finishes the page's write of one file by moving its temporary file over the final name. This is
// not a general rename: the old path must be the new one plus ".tmp-" and digits, in the same
// folder.
std::expected<void, std::string> rename_import_staging_file(
    ImportDestinations& state, const ImportDestinationHost& host, const std::string& window_label,
    const std::string& token, const std::string& old_path, const std::string& new_path) {
  if (window_label != "main") return std::unexpected(kMainOnly);
  std::lock_guard<std::mutex> lock(state.mutex);
  auto it = state.entries.find(token);
  if (it == state.entries.end()) return std::unexpected(kNotActive);
  ImportDestinationEntry& e = *it->second;
  if (!host.scope_allows_path || !host.scope_allows_path(e.staging_dir))
    return std::unexpected("The import staging folder is not authorized.");
  if (auto ok = check_staging_identity(e); !ok) return ok;
  if (!portable_staging_path(old_path) || !portable_staging_path(new_path))
    return std::unexpected("Import file paths must stay inside the owned staging folder.");
  const std::string tmp = ".tmp-";
  // With "a/b.json.tmp-12" and "a/b.json", 15 is greater than 8 + 5, the first 8 characters match,
  // ".tmp-" follows, and only digits remain from position 13. The strict comparison demands at
  // least one digit.
  bool shape =
      old_path.size() > new_path.size() + tmp.size() &&
      old_path.compare(0, new_path.size(), new_path) == 0 &&
      old_path.compare(new_path.size(), tmp.size(), tmp) == 0 &&
      old_path.find_first_not_of("0123456789", new_path.size() + tmp.size()) == std::string::npos;
  auto old_parts = split(old_path);
  auto new_parts = split(new_path);
  bool same_parent = old_parts.size() == new_parts.size() &&
                     std::equal(old_parts.begin(), old_parts.end() - 1, new_parts.begin());
  if (!shape || !same_parent)
    return std::unexpected("Only an Daz temporary file may replace its corresponding import file.");

  // Keeps each folder open while `at` refers to it as a plain number. The folders close together
  // when the function ends.
  std::vector<Fd> parents;
  int at = e.staging_handle;
  for (std::size_t i = 0; i + 1 < new_parts.size(); ++i) {
    auto held = hold_at(at, new_parts[i]);
    if (!held) return std::unexpected(held.error());
    auto st = stat_fd(held->fd);
    if (!st) return std::unexpected(st.error());
    if (!S_ISDIR(st->st_mode))
      return std::unexpected("An import file parent is not a regular directory.");
    // Taken before the move, which sets held->fd to -1; the number itself stays open inside the
    // vector.
    at = held->fd;
    parents.push_back(std::move(*held));
  }
  const std::string& old_name = old_parts.back();
  const std::string& new_name = new_parts.back();
  auto temp = hold_at(at, old_name);
  if (!temp) return std::unexpected(temp.error());
  auto tst = stat_fd(temp->fd);
  if (!tst) return std::unexpected(tst.error());
  if (S_ISDIR(tst->st_mode))
    return std::unexpected("An import temporary file must be a regular file.");
  struct stat dst {};
  // An existing regular file is fine, because the rename replaces it in one step. Folders and
  // links are refused, and a missing file is the usual case.
  if (::fstatat(at, new_name.c_str(), &dst, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(dst.st_mode) || S_ISLNK(dst.st_mode))
      return std::unexpected("An import file destination is not a regular file.");
  } else if (errno != ENOENT) {
    return std::unexpected(system_error_text(errno));
  }
  if (new_name.empty()) return std::unexpected("An import file name is required.");
  // The name must still be the file we hold when the rename runs.
  struct stat again {};
  if (::fstatat(at, old_name.c_str(), &again, AT_SYMLINK_NOFOLLOW) != 0 ||
      again.st_ino != tst->st_ino || again.st_dev != tst->st_dev)
    return std::unexpected(kChanged);
  if (::renameat(at, old_name.c_str(), at, new_name.c_str()) != 0)
    return std::unexpected(sys("Cannot atomically rename the owned import file", errno));
  // The rename has already taken place; this reports whether the folder it went into is still the
  // owned one.
  return check_staging_identity(e);
}

namespace {

constexpr const char* kOutsideStaging =
    "Import file paths must stay inside the owned staging folder.";

// Holds each folder of `parts` but the last below the staging folder, making the missing ones.
std::expected<std::vector<Fd>, std::string> hold_target_parents(
    int staging, const std::vector<std::string>& parts) {
  // Comes back empty for a target with no folder part, and the caller then works in the staging
  // folder itself. Folders made here remain if a later step fails.
  std::vector<Fd> held;
  int at = staging;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    // A folder that exists is expected when several files share it. Whatever holds the name is
    // then opened without following links and must be a directory.
    if (::mkdirat(at, parts[i].c_str(), 0755) != 0 && errno != EEXIST)
      return std::unexpected(sys("Cannot create an import folder", errno));
    auto folder = hold_at(at, parts[i]);
    if (!folder) return std::unexpected(folder.error());
    auto st = stat_fd(folder->fd);
    if (!st) return std::unexpected(st.error());
    if (!S_ISDIR(st->st_mode))
      return std::unexpected("An import file parent is not a regular directory.");
    at = folder->fd;
    held.push_back(std::move(*folder));
  }
  return held;
}

// A new temporary sibling of `name`, never one that exists already.
std::expected<std::pair<Fd, std::string>, std::string> create_temporary(int at,
                                                                        const std::string& name) {
  // O_EXCL makes the creation fail on an existing name, so leftovers and parallel copies of the
  // same target each keep their own file: "a.png.tmp-1", then "a.png.tmp-2". Errors other than
  // EEXIST end the loop at once.
  for (unsigned n = 1;; ++n) {
    std::string temp = name + ".tmp-" + std::to_string(n);
    int fd = ::openat(at, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) return std::pair{Fd(fd), temp};
    if (errno != EEXIST) return std::unexpected(sys("Cannot create an import file", errno));
  }
}

}  // namespace

// Works in three phases: prepare checks the token and makes the temporary file, the bytes are then
// copied, and the rename follows once the entry has been checked again. source_fd is borrowed and
// stays open for the caller.
std::expected<void, std::string> copy_into_import_staging(ImportDestinations& state,
                                                          const ImportDestinationHost& host,
                                                          const std::string& window_label,
                                                          const std::string& token, int source_fd,
                                                          const std::string& target_path) {
  if (window_label != "main") return std::unexpected(kMainOnly);
  std::vector<Fd> parents;
  Fd out;
  std::string temp_name;
  int at = -1;
  // Names are made and taken under the lock; the bytes are copied outside it, so several copies
  // run side by side. A discard meanwhile removes the temporary file with the rest, and the
  // rename below then finds the destination gone.
  auto prepare = [&]() -> std::expected<void, std::string> {
    std::lock_guard<std::mutex> lock(state.mutex);
    auto it = state.entries.find(token);
    if (it == state.entries.end()) return std::unexpected(kNotActive);
    ImportDestinationEntry& e = *it->second;
    if (!host.scope_allows_path || !host.scope_allows_path(e.staging_dir))
      return std::unexpected("The import staging folder is not authorized.");
    if (auto ok = check_staging_identity(e); !ok) return ok;
    if (!portable_staging_path(target_path)) return std::unexpected(kOutsideStaging);
    auto parts = split(target_path);
    auto held = hold_target_parents(e.staging_handle, parts);
    if (!held) return std::unexpected(held.error());
    parents = std::move(*held);
    // Points into `parents` or, for a target directly in the staging folder, at the entry's own
    // handle, which is swapped for a duplicate further down.
    at = parents.empty() ? e.staging_handle : parents.back().fd;
    const std::string& name = parts.back();
    struct stat dst {};
    if (::fstatat(at, name.c_str(), &dst, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISDIR(dst.st_mode) || S_ISLNK(dst.st_mode))
        return std::unexpected("An import file destination is not a regular file.");
    } else if (errno != ENOENT) {
      return std::unexpected(system_error_text(errno));
    }
    auto temp = create_temporary(at, name);
    if (!temp) return std::unexpected(temp.error());
    out = std::move(temp->first);
    temp_name = std::move(temp->second);
    if (parents.empty()) {
      // The staging handle belongs to the entry; the copy keeps a folder of its own open.
      int own = ::fcntl(at, F_DUPFD_CLOEXEC, 0);
      if (own < 0) return std::unexpected(system_error_text(errno));
      parents.emplace_back(own);
      at = own;
    }
    return {};
  };
  if (auto ready = prepare(); !ready) {
    // Set only when the temporary file was made and a later step of prepare failed; earlier
    // failures have nothing to remove.
    if (out.fd >= 0) {
      out.reset();
      ::unlinkat(at, temp_name.c_str(), 0);
    }
    return ready;
  }
  // The error number arrives by value, so closing and locking here cannot change what is reported.
  auto failed = [&](int err) {
    out.reset();
    std::lock_guard<std::mutex> lock(state.mutex);
    ::unlinkat(at, temp_name.c_str(), 0);
    return std::unexpected("Cannot copy the import file " + target_path + ": " +
                           system_error_text(err));
  };
  if (auto copied = platform::copy_file_data(source_fd, out.fd); !copied)
    return failed(copied.error());
  // Synced before the rename, so a power cut never leaves the name on a short file.
  if (shell::file_io::sync_data(out.fd) != 0) return failed(errno);
  // release() comes first so the destructor does not close the number again. close is checked
  // because some file systems report a failed write only at this point.
  if (::close(out.release()) != 0) return failed(errno);

  std::lock_guard<std::mutex> lock(state.mutex);
  // Looked up afresh, since a commit or discard may have erased the entry while the lock was free.
  // References from prepare are not kept for this reason.
  auto it = state.entries.find(token);
  auto identity = it == state.entries.end()
                      ? std::expected<void, std::string>(std::unexpected(std::string(kNotActive)))
                      : check_staging_identity(*it->second);
  if (!identity) {
    ::unlinkat(at, temp_name.c_str(), 0);
    return identity;
  }
  const std::string name = split(target_path).back();
  // An existing regular file of that name is replaced. `at` is still valid even if the entry is
  // gone, because this function holds its own descriptor for the folder.
  if (::renameat(at, temp_name.c_str(), at, name.c_str()) != 0) {
    int err = errno;
    ::unlinkat(at, temp_name.c_str(), 0);
    return std::unexpected(sys("Cannot atomically rename the owned import file", err));
  }
  return {};
}

// Turns the staging folder into the project. Refusals leave the entry in the map, so the token can
// still be discarded. Once page access has been taken away it is not given back on failure, and
// further renames or copies are then refused. After the rename the project exists, so later
// problems become a warning in a successful answer.
std::expected<ImportCommitResult, std::string> commit_import_destination(
    ImportDestinations& state, const ImportDestinationHost& host, const std::string& window_label,
    const std::string& token) {
  if (window_label != "main") return std::unexpected(kMainOnly);
  std::lock_guard<std::mutex> lock(state.mutex);
  auto it = state.entries.find(token);
  if (it == state.entries.end()) return std::unexpected(kNotActive);
  ImportDestinationEntry& e = *it->second;
  ImportCommitResult result{e.destination_dir, std::nullopt};
  if (!e.committed) {
    // An early check that gives a clear sentence before access is taken away; the rename itself
    // makes the final decision.
    if (auto ok = require_free(e.parent_fd(), e.destination_name()); !ok)
      return std::unexpected(ok.error());
    if (auto ok = check_staging_identity(e); !ok) return std::unexpected(ok.error());
    if (auto ok = check_required_files(e); !ok) return std::unexpected(ok.error());
    if (!host.scope_forbid_folder)
      return std::unexpected(
          "No project was created. Cannot clear staging access: the file-system scope is "
          "unavailable.");
    if (auto f = host.scope_forbid_folder(e.staging_dir); !f)
      return std::unexpected("No project was created. Cannot clear staging access: " + f.error());
    const std::string refused =
        "No project was created by this import. Choose a different folder name. ";
    // Both checks run a second time because the page could still change files until its access
    // ended just above.
    if (auto ok = check_required_files(e); !ok) return std::unexpected(refused + ok.error());
    if (auto ok = check_staging_identity(e); !ok) return std::unexpected(refused + ok.error());
    // RENAME_NOREPLACE lets the kernel refuse a taken name in the same step as the rename. A plain
    // rename could replace an empty folder created since require_free looked.
    if (::renameat2(e.parent_fd(), e.staging_name().c_str(), e.parent_fd(),
                    e.destination_name().c_str(), RENAME_NOREPLACE) != 0)
      return std::unexpected(refused +
                             sys("Cannot atomically rename the owned import entry", errno));
    e.committed = true;

    std::vector<std::string> warnings;
    // The handle follows the folder through the rename, so it can be compared with what the
    // destination path now names before any access is granted by path.
    auto held = identity_of_fd(e.staging_handle);
    auto by_path = path_identity(e.destination_dir);
    if (!held || !by_path || *held != e.staging_identity || *by_path != e.staging_identity) {
      warnings.push_back(
          "The completed folder could not be safely identified; access was not granted.");
    } else {
      // Holds references to the host's functions instead of copies, so the array must not outlive
      // `host`.
      struct Scope {
        const char* kind;
        const std::function<std::expected<void, std::string>(const std::string&)>& allow;
        const std::function<bool(const std::string&)>& allows;
      } scopes[] = {{"file", host.scope_allow_folder, host.scope_allows_path},
                    {"media", host.media_allow_folder, host.media_allows_path}};
      for (const auto& s : scopes) {
        auto r = s.allow ? s.allow(e.destination_dir)
                         : std::expected<void, std::string>(
                               std::unexpected(std::string("the scope is unavailable")));
        if (!r)
          warnings.push_back(std::string("Cannot grant project ") + s.kind +
                             " access: " + r.error());
        else if (!s.allows || !s.allows(e.destination_dir))
          warnings.push_back(std::string("Project ") + s.kind +
                             " access is denied in this app session.");
      }
    }
    if (host.remember_recent_course_folder) host.remember_recent_course_folder(e.destination_dir);
    if (!warnings.empty()) {
      std::string joined;
      // The separator goes before each warning but the first, so two of them read "first; second".
      for (std::size_t i = 0; i < warnings.size(); ++i) joined += (i ? "; " : "") + warnings[i];
      result.cleanup_warning =
          "The project was created at " + e.destination_dir +
          ". Project file or media access could not be fully enabled: " + joined +
          ". The completed project was kept. Choose its folder with Open project to try opening "
          "it.";
    }
  }
  // Destroys the entry and closes its descriptors, so `e` must not be used after this line; the
  // result holds its own copy of the path.
  state.entries.erase(it);
  return result;
}

std::expected<void, std::string> discard_import_destination(ImportDestinations& state,
                                                            const ImportDestinationHost& host,
                                                            const std::string& window_label,
                                                            const std::string& token) {
  if (window_label != "main") return std::unexpected(kMainOnly);
  std::lock_guard<std::mutex> lock(state.mutex);
  auto it = state.entries.find(token);
  // An unknown or finished token counts as done, so the page can discard twice, or after a commit,
  // without getting an error.
  if (it == state.entries.end() || it->second->committed) return {};
  // On failure the entry stays in the map, and the page can call again with the same token.
  if (auto r = release_import_staging(*it->second, host); !r) return r;
  state.entries.erase(it);
  return {};
}

// Names the folder that an import without a chosen parent would use. It creates nothing and takes
// no lock, as it does not touch the entries.
std::expected<std::string, std::string> import_default_location(const ImportDestinationHost& host,
                                                                const std::string& window_label) {
  if (window_label != "main") return std::unexpected(kMainOnly);
  if (!host.documents_folder) return std::unexpected("The Documents folder is unavailable.");
  auto documents = host.documents_folder();
  if (!documents) return std::unexpected(documents.error());
  {
    // Held only to refuse links on the way to Documents, the same rule begin applies; the
    // descriptors close with this block.
    auto chain = hold_folder_chain(*documents);
    if (!chain) return std::unexpected(chain.error());
  }
  auto canon = canonical(*documents);
  if (!canon) return std::unexpected(canon.error());
  auto display = local_display_path(*canon);
  if (!display) return std::unexpected(display.error());
  std::string parent = prefer_existing_folder(*display, "Dunmarrow", "Pelmar");
  if (!valid_utf8(parent))
    return std::unexpected("The Documents folder name cannot be represented.");
  return parent;
}

}  // namespace pelmar

// ---- registration ----

#include "commands.h"
#include "course_file.h"
#include "course_file_recent.h"
#include "extract_commands.h"
#include "platform/known_folders.h"

namespace pelmar {
namespace {

constexpr const char* kStateUnavailable = "Import destination state is unavailable.";

// The functions keep a plain pointer to the app, so the returned host must not outlive it.
ImportDestinationHost shell_destination_host(shell::App& app) {
  ImportDestinationHost h;
  shell::App* a = &app;
  h.documents_folder = [] { return platform::documents_dir(); };
  h.scope_allows_path = [a](const std::string& p) { return a->fs_scope().is_allowed(p); };
  h.scope_allow_folder = [a](const std::string& p) { return a->fs_scope().allow_directory(p); };
  // forget returns nothing to test here, so this step always answers success; the result type is
  // there for the host's interface.
  h.scope_forbid_folder = [a](const std::string& p) -> std::expected<void, std::string> {
    a->fs_scope().forget(p);
    return {};
  };
  // The asset scheme reads through the same scope as the file operations.
  h.media_allows_path = h.scope_allows_path;
  h.media_allow_folder = h.scope_allow_folder;
  h.is_planned_parent = [a](const std::string& p) {
    // State is looked up at each call and may be absent: then no parent counts as planned, and the
    // recent list further down is simply not updated.
    auto state = a->state<CourseFileState>();
    return state && is_planned_import_parent(*state, p);
  };
  h.remember_recent_course_folder = [a](const std::string& folder) {
    if (auto recent = a->state<RecentCourseFolders>())
      remember_recent_course_folder(*recent, folder);
  };
  return h;
}

}  // namespace

void register_import_destination_commands(CommandTable& table) {
  const auto window_error = sentence(kMainOnly);
  table.add({.name = "begin_import_destination",
             .args = {arg_text("projectName"), arg_text("parentDir").optional(),
                      arg_bool("projectArchive").optional()},
             .window_error = window_error,
             .run = {},
             .run_async = [](CommandCall call) -> asio::awaitable<CommandResult> {
               auto state = call.state<ImportDestinations>();
               if (!state) co_return fail(kStateUnavailable);
               // The host and arguments are copied into locals before the wait. They live in the
               // coroutine's frame, so the lambda can use them by reference while the command is
               // suspended.
               ImportDestinationHost host = shell_destination_host(call.app());
               std::string window = call.window();
               std::string name = call.text("projectName");
               std::optional<std::string> parent = call.opt_text("parentDir");
               // Leaving out projectArchive means a full project, which commit holds to the longer
               // list of required files.
               bool archive = call.opt_bool("projectArchive").value_or(false);
               auto r = co_await call.blocking([&] {
                 return begin_import_destination(*state, host, window, name, parent, archive);
               });
               if (!r) co_return fail(r.error());
               co_return reply(import_destination_json(*r));
             }});
  table.add({.name = "rename_import_staging_file",
             .args = {arg_text("token"), arg_text("oldPath"), arg_text("newPath")},
             .window_error = window_error,
             .run = [](CommandCall& call) -> CommandResult {
               auto state = call.state<ImportDestinations>();
               if (!state) return fail(kStateUnavailable);
               auto r = rename_import_staging_file(*state, shell_destination_host(call.app()),
                                                   call.window(), call.text("token"),
                                                   call.text("oldPath"), call.text("newPath"));
               if (!r) return fail(r.error());
               return reply(nullptr);
             },
             .run_async = {}});
  // Picture and media files reach the project without passing through the page.
  table.add({.name = "copy_import_staging_file",
             .args = {arg_text("token"), arg_text("extractionDir"), arg_text("sourcePath"),
                      arg_text("targetPath")},
             .window_error = window_error,
             .run = {},
             .run_async = [](CommandCall call) -> asio::awaitable<CommandResult> {
               auto state = call.state<ImportDestinations>();
               auto scopes = call.state<ExtractionScopes>();
               if (!state || !scopes) co_return fail(kStateUnavailable);
               ImportDestinationHost host = shell_destination_host(call.app());
               ExtractHost extract_host = shell_extract_host(call.app());
               std::string window = call.window();
               std::string token = call.text("token");
               std::string dir = call.text("extractionDir");
               std::string source = call.text("sourcePath");
               std::string target = call.text("targetPath");
               auto r = co_await call.blocking([&]() -> std::expected<void, std::string> {
                 // Tested before the source is opened, so another window cannot make the host open
                 // an extracted file; the copy itself tests again only later.
                 if (window != kMainWindow) return std::unexpected(kMainOnly);
                 auto from = open_extracted_file(*scopes, extract_host, dir, source);
                 if (!from) return std::unexpected(from.error());
                 // Takes ownership of the opened source, which closes after the copy on success
                 // and failure alike.
                 Fd held(*from);
                 return copy_into_import_staging(*state, host, window, token, held.fd, target);
               });
               if (!r) co_return fail(r.error());
               co_return reply(nullptr);
             }});
  table.add({.name = "commit_import_destination",
             .args = {arg_text("token")},
             .window_error = window_error,
             .run = [](CommandCall& call) -> CommandResult {
               // Looked up in the app's shared state, so begin, copy, commit and discard all see
               // the same entries and mutex.
               auto state = call.state<ImportDestinations>();
               if (!state) return fail(kStateUnavailable);
               auto r = commit_import_destination(*state, shell_destination_host(call.app()),
                                                  call.window(), call.text("token"));
               if (!r) return fail(r.error());
               return reply(import_commit_result_json(*r));
             },
             .run_async = {}});
  table.add({.name = "discard_import_destination",
             .args = {arg_text("token")},
             .window_error = window_error,
             .run = {},
             .run_async = [](CommandCall call) -> asio::awaitable<CommandResult> {
               auto state = call.state<ImportDestinations>();
               if (!state) co_return fail(kStateUnavailable);
               ImportDestinationHost host = shell_destination_host(call.app());
               std::string window = call.window();
               std::string token = call.text("token");
               // Emptying a large staging folder can take a while, so it runs inside call.blocking
               // like the copy.
               auto r = co_await call.blocking(
                   [&] { return discard_import_destination(*state, host, window, token); });
               if (!r) co_return fail(r.error());
               co_return reply(nullptr);
             }});
  table.add({.name = "import_default_location",
             .args = {},
             .window_error = window_error,
             .run = [](CommandCall& call) -> CommandResult {
               auto r = import_default_location(shell_destination_host(call.app()), call.window());
               if (!r) return fail(r.error());
               Json j;
               j["parentDir"] = *r;
               return reply(j);
             },
             .run_async = {}});
}

}  // namespace pelmar
