/*
 * Runs archive imports for the front end: it extracts a picked zip into a fresh private temporary
 * folder, reports progress, cancels on request, and later opens or removes what it extracted. A
 * request moves from validation to the running table, through extraction, then to a commit that
 * grants scope and records ownership, and last to a publish that wakes waiting cancels.
 * ExtractionScopes is the shared state: registry_mutex guards running, recent and the commit
 * decision, owned_mutex guards the set of owned folders. Where both are needed, registry_mutex is
 * taken first. Removal and file opening accept only folders in the owned set.
 */
#include "extract_commands.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "agent_channel/user_only.h"

namespace pelmar {
namespace {

constexpr const char* kMainOnly = "Only the main window can import a course.";
// Shared by destination validation and guarded removal, so a folder that validation accepted is
// one that clean-up will agree to delete.
constexpr const char* kExtractPrefix = "dunmarrow-import-";

ImportCommandError failed(std::string m) { return {kImportExtractionFailed, std::move(m)}; }
ImportCommandError cancelled_error() { return {kImportCancelledCode, kImportCancelled}; }

// Checks sequence structure: the lead byte fixes the length, the sequence must fit in the string,
// and the following bytes must be continuation bytes. An empty string passes, so callers test for
// emptiness themselves.
bool valid_utf8_text(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The top bits of the lead byte give the length: 0x41 gives 1, 0xC3 >> 5 is 6 and gives 2,
    // 0xE2 >> 4 is 14 and gives 3, 0xF0 >> 3 is 30 and gives 4. A stray continuation byte such as
    // 0x80 matches none and gives 0, which is refused.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    // Lead bytes 0xC0 and 0xC1 could only encode ASCII in two bytes, an overlong form that UTF-8
    // forbids.
    if (n == 2 && c < 0xC2) return false;
    i += n;
  }
  return true;
}

// The alphabet for request IDs and folder suffixes. It has no dot or slash, so neither can form a
// path step.
bool id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// Resolves links and dot steps through the file system, so the path has to exist; a missing one
// comes back as the system's error text.
std::expected<std::string, std::string> canonical_path(const std::string& p) {
  // With a null buffer realpath allocates the result itself, hence the free below.
  char* r = ::realpath(p.c_str(), nullptr);
  if (!r) return std::unexpected(system_error_text(errno));
  std::string out(r);
  std::free(r);
  return out;
}

// Last path component with trailing slashes ignored: "/a/b/" gives "b", a bare "b" gives "b", and
// "/" gives an empty string.
std::string final_name(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  auto pos = p.find_last_of('/');
  return pos == std::string::npos ? p : p.substr(pos + 1);
}

// Drops records of finished or cancelled requests once they reach kRecentImportRequestAge. Ages
// are cut to whole seconds, so a record goes only after the full number of seconds has passed. The
// caller must hold registry_mutex.
void prune(ExtractionScopes& s, ExtractClock::time_point now) {
  for (auto it = s.recent.begin(); it != s.recent.end();) {
    auto age = std::chrono::duration_cast<std::chrono::seconds>(now - it->second.at);
    if (age >= kRecentImportRequestAge)
      it = s.recent.erase(it);
    else
      ++it;
  }
}

// The clock, temporary folder and removal hooks are optional; each of these three helpers falls
// back to the real implementation when its hook is empty.
ExtractClock::time_point host_now(const ExtractHost& h) {
  return h.now ? h.now() : ExtractClock::now();
}

std::expected<std::string, std::string> host_temp(const ExtractHost& h) {
  return h.temp_folder ? h.temp_folder() : private_temp_dir();
}

std::expected<void, std::string> host_remove(const ExtractHost& h, const std::string& p) {
  return h.remove_dir ? h.remove_dir(p) : remove_extraction_dir_guarded(p);
}

// Publishes "abandoned" if the command leaves without publishing, so waiting cancels end.
struct NoticeGuard {
  std::shared_ptr<ImportRequestState> state;
  bool done = false;
  // Runs on every exit after registration, including an exception, because a cancel may already be
  // waiting on this state and would otherwise never wake.
  ~NoticeGuard() {
    if (state && !done) state->publish(ImportRequestState::Notice::abandoned);
  }
};

// Creates the destination and extracts into it. It never deletes anything: on failure the caller
// reads folder_created and does the clean-up.
std::expected<ExtractionResult, ImportCommandError> run_extraction_blocking(
    ImportRequestState& state, const std::string& src, const std::string& dest,
    const ExtractArchiveArgs& args, ProgressThrottle& throttle) {
  // A cancel that arrived between registration and this point ends the request before a folder
  // exists.
  if (state.cancelled.load()) return std::unexpected(cancelled_error());
  // mkdir fails if the path already exists, so extraction always starts in a new, empty folder
  // that only the current user can enter.
  if (::mkdir(dest.c_str(), 0700) != 0)
    return std::unexpected(
        failed("Cannot reserve extraction directory: " + system_error_text(errno)));
  // Set only after mkdir succeeded. Were it set earlier, a failure on an existing folder would
  // make the caller delete something this request did not create.
  state.folder_created = true;
  ExtractLimits limits = args.limits;
  // Without caller limits the import gets 2 GiB of output, 32768 entries and a 512 MiB archive.
  // When limits_given is set these values are not filled in, even for fields the caller left
  // unset.
  if (!args.limits_given) {
    limits.max_total_bytes = 2147483648ull;
    limits.max_entries = 32768;
    limits.max_archive_bytes = 536870912ull;
  }
  throttle.start();
  auto sink = [&](std::optional<std::uint64_t> total, std::uint64_t done) {
    throttle.report(total, done);
  };
  auto r = extract_archive_to_dir(src, dest, limits, state.cancelled, sink);
  if (!r) {
    // Cancellation is recognised by comparing the message text, so the extractor must return
    // exactly kImportCancelled for it to get its own error code.
    if (r.error() == kImportCancelled) return std::unexpected(cancelled_error());
    return std::unexpected(failed(r.error()));
  }
  return *r;
}

}  // namespace

nlohmann::ordered_json import_command_error_json(const ImportCommandError& e) {
  nlohmann::ordered_json j;
  j["code"] = e.code;
  j["message"] = e.message;
  return j;
}

// Sets the final outcome once and wakes both kinds of waiter: threads blocked in wait() and
// callbacks stored by on_published().
void ImportRequestState::publish(Notice n, ImportCommandError e) {
  std::vector<std::function<void()>> waiting;
  {
    std::lock_guard<std::mutex> lock(notice_mutex);
    // The first notice wins; a later publish changes nothing and runs no callbacks.
    if (notice != Notice::unset) return;
    notice = n;
    cleanup_error = std::move(e);
    // Callbacks are taken out under the lock but run after it is released, since one that called
    // published() would otherwise lock the same mutex twice.
    waiting.swap(waiters_);
  }
  notice_cv.notify_all();
  for (auto& f : waiting) f();
}

// Runs f exactly once per registration: later on the publishing thread, or at once on the calling
// thread when the notice is already set. Checking and storing under one lock means a publish in
// between cannot be missed.
void ImportRequestState::on_published(std::function<void()> f) {
  {
    std::lock_guard<std::mutex> lock(notice_mutex);
    if (notice == Notice::unset) {
      waiters_.push_back(std::move(f));
      return;
    }
  }
  f();
}

// Does not block; before a publish it returns the unset notice, so call it from a callback or
// after wait().
std::pair<ImportRequestState::Notice, ImportCommandError> ImportRequestState::published() {
  std::lock_guard<std::mutex> lock(notice_mutex);
  return {notice, cleanup_error};
}

std::pair<ImportRequestState::Notice, ImportCommandError> ImportRequestState::wait() {
  std::unique_lock<std::mutex> lock(notice_mutex);
  notice_cv.wait(lock, [&] { return notice != Notice::unset; });
  return {notice, cleanup_error};
}

// Returns the ID to use, inventing one such as "legacy-1" when the caller gave none. It may lock
// registry_mutex, so it must not be called with that mutex held.
std::expected<std::string, std::string> validate_import_request_id(
    ExtractionScopes& scopes, const std::optional<std::string>& id) {
  if (!id) {
    std::lock_guard<std::mutex> lock(scopes.registry_mutex);
    return "legacy-" + std::to_string(++scopes.legacy_counter);
  }
  if (id->empty() || id->size() > 128) return std::unexpected("Invalid import request ID.");
  for (char c : *id)
    if (!id_char(c)) return std::unexpected("Invalid import request ID.");
  return *id;
}

// Accepts only a direct child of the temporary folder with the import prefix and a plain suffix,
// and returns it in canonical form. The folder itself need not exist, because only its parent is
// resolved; that lets the same check serve before creation and before removal.
std::expected<std::string, std::string> validate_extraction_dir(const std::string& dest,
                                                                const std::string& temp_folder) {
  bool dotdot = false;
  {
    std::size_t start = 0;
    // Walks the components between slashes. For "/tmp/../x" the third component spans offsets 5 to
    // 7 and matches "..", while a name like "..x" does not. The bound is inclusive so that a
    // trailing slash yields one last empty component.
    while (start <= dest.size()) {
      auto end = dest.find('/', start);
      if (end == std::string::npos) end = dest.size();
      if (dest.compare(start, end - start, "..") == 0 && end - start == 2) dotdot = true;
      start = end + 1;
    }
  }
  if (dest.empty() || dest[0] != '/' || dotdot)
    return std::unexpected("Extraction destination must be an absolute temporary directory");
  std::string name = final_name(dest);
  if (name.empty() || name == "/" || name == "." || !valid_utf8_text(name))
    return std::unexpected("Invalid extraction directory name");
  if (name.rfind(kExtractPrefix, 0) != 0)
    return std::unexpected("Extraction destination must use the app's temporary prefix");
  std::string suffix = name.substr(std::char_traits<char>::length(kExtractPrefix));
  if (suffix.empty()) return std::unexpected("Invalid extraction directory suffix");
  for (char c : suffix)
    if (!id_char(c)) return std::unexpected("Invalid extraction directory suffix");
  auto temp = canonical_path(temp_folder);
  if (!temp) return std::unexpected(temp.error());
  std::string trimmed = dest;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  auto slash = trimmed.find_last_of('/');
  if (slash == std::string::npos) return std::unexpected("Missing extraction parent");
  std::string parent = slash == 0 ? "/" : trimmed.substr(0, slash);
  auto cparent = canonical_path(parent);
  if (!cparent) return std::unexpected(cparent.error());
  // Both sides are canonical, so a temporary folder reached through a link still matches its real
  // location.
  if (*cparent != *temp)
    return std::unexpected(
        "Extraction destination must be a direct child of the system temporary directory");
  // Built from the canonical parent, so different spellings of one folder give the same key in the
  // owned set.
  return *temp + "/" + name;
}

// Deletes a folder tree, but only if its last component starts with one of the known temporary
// prefixes. The parent is not checked here; the commands in this code pass paths that
// validate_extraction_dir returned.
std::expected<void, std::string> remove_extraction_dir_guarded(const std::string& path) {
  std::string name = final_name(path);
  if (!valid_utf8_text(name)) return std::unexpected("Invalid extraction directory path " + path);
  bool ok = false;
  for (const char* prefix : {".dm-import-extract-", "dunmarrow-extract-", kExtractPrefix})
    if (name.rfind(prefix, 0) == 0) ok = true;
  if (!ok) return std::unexpected("Refusing to remove non-temporary extraction directory " + path);
  struct stat st {};
  // A path that cannot be examined, such as one already gone, counts as removed, so repeating a
  // removal is harmless.
  if (::lstat(path.c_str(), &st) != 0) return {};
  std::error_code ec;
  std::filesystem::remove_all(path, ec);  // removes links, never follows them
  if (ec)
    return std::unexpected("Failed to remove temporary extraction directory " + path + ": " +
                           system_error_text(ec.value()));
  return {};
}

// Claims an ID for a new import; the caller holds registry_mutex. An ID found in recent is
// refused, which is how a cancel that arrived before its import still stops it.
std::expected<std::shared_ptr<ImportRequestState>, ImportCommandError> register_import_request(
    ExtractionScopes& s, const std::string& id, ExtractClock::time_point now) {
  prune(s, now);
  if (s.running.count(id))
    return std::unexpected(failed("This import request is already running."));
  if (auto it = s.recent.find(id); it != s.recent.end()) {
    if (it->second.cancelled) return std::unexpected(cancelled_error());
    return std::unexpected(failed("Use a new request ID for a new import."));
  }
  auto state = std::make_shared<ImportRequestState>();
  s.running[id] = state;
  return state;
}

// Marks a request as cancelled; the caller holds registry_mutex. A returned state means the import
// is still running and should be waited for, while a null pointer means there is nothing to wait
// for.
std::expected<std::shared_ptr<ImportRequestState>, ImportCommandError> queue_import_cancellation(
    ExtractionScopes& s, const std::string& id, ExtractClock::time_point now) {
  prune(s, now);
  if (auto it = s.running.find(id); it != s.running.end()) {
    // After the commit the folder already belongs to the session, so the flag stays clear and the
    // import stands. The caller still waits for the publish.
    if (!it->second->committed) it->second->cancelled = true;
    return it->second;
  }
  // The ID has already finished or been cancelled, so the existing record is kept with its
  // original time.
  if (s.recent.count(id)) return std::shared_ptr<ImportRequestState>{};
  // At the cap, records of imports that were not cancelled are dropped first. Cancelled ones stay,
  // because a late import with that ID must still be refused; if they alone fill the table, the
  // new cancel fails.
  if (s.recent.size() >= kMaxRecentImportRequests) {
    for (auto it = s.recent.begin(); it != s.recent.end();) {
      if (!it->second.cancelled)
        it = s.recent.erase(it);
      else
        ++it;
    }
    if (s.recent.size() >= kMaxRecentImportRequests)
      return std::unexpected(failed("Too many pending import cancellation requests."));
  }
  s.recent[id] = {now, true};
  return std::shared_ptr<ImportRequestState>{};
}

// Moves an ID from running to recent; the caller holds registry_mutex.
void finish_import_request(ExtractionScopes& s, const std::string& id, bool cancelled,
                           ExtractClock::time_point now) {
  s.running.erase(id);
  prune(s, now);
  // With the table full a new ID goes unrecorded, which keeps the cap at the cost of not
  // recognising a reuse of that ID.
  if (s.recent.size() >= kMaxRecentImportRequests && !s.recent.count(id)) return;
  s.recent[id] = {now, cancelled};
}

// Drops reports that come sooner than kProgressInterval after the last one let through, except the
// start (0 bytes) and the end (completed equals a known total), which always pass so the display
// can open and finish correctly.
void ProgressThrottle::report(std::optional<std::uint64_t> total, std::uint64_t completed) {
  ExtractClock::time_point t = now();
  bool always = completed == 0 || (total && completed == *total);
  if (!always && t - last < kProgressInterval) return;
  last = t;
  if (!channel) return;
  nlohmann::ordered_json msg;
  msg["requestId"] = request_id;
  msg["stage"] = "extracting";
  msg["completedBytes"] = completed;
  msg["totalBytes"] = total ? nlohmann::ordered_json(*total) : nlohmann::ordered_json(nullptr);
  (void)channel(msg);
}

// Runs a whole import on the calling thread and blocks until it ends. Everything up to the scope
// check touches no files, so those errors return without clean-up or a publish.
std::expected<ExtractionResult, ImportCommandError> extract_archive_command(
    ExtractionScopes& scopes, const ExtractHost& host, const std::string& window_label,
    const ExtractArchiveArgs& args) {
  if (window_label != "main") return std::unexpected(failed(kMainOnly));
  auto id = validate_import_request_id(scopes, args.request_id);
  if (!id) return std::unexpected(failed(id.error()));
  auto temp = host_temp(host);
  if (!temp) return std::unexpected(failed(temp.error()));
  auto dest = validate_extraction_dir(args.dest, *temp);
  if (!dest) return std::unexpected(failed(dest.error()));
  auto src = canonical_path(args.src);
  if (!src) return std::unexpected(failed(src.error()));
  // Both the path as given and its resolved target must be allowed; otherwise an allowed link
  // could lead to a file outside the scope. A missing scope hook counts as a refusal.
  bool allowed =
      host.scope_allows_path && host.scope_allows_path(args.src) && host.scope_allows_path(*src);
  if (!allowed)
    return std::unexpected(
        failed("Choose the source course with the file picker before importing."));

  std::shared_ptr<ImportRequestState> state;
  {
    std::lock_guard<std::mutex> lock(scopes.registry_mutex);
    auto reg = register_import_request(scopes, *id, host_now(host));
    if (!reg) return std::unexpected(reg.error());
    state = *reg;
  }
  // Created right after registration, since from here on another thread can find the state and
  // wait on it.
  NoticeGuard guard{state};

  ProgressThrottle throttle{*id, args.on_progress, [&] { return host_now(host); }, {}};
  std::expected<ExtractionResult, ImportCommandError> result = std::unexpected(failed(""));
  try {
    result = run_extraction_blocking(*state, *src, *dest, args, throttle);
  } catch (const std::exception& e) {
    result = std::unexpected(failed(std::string("The extraction task stopped: ") + e.what()));
  }

  {
    std::lock_guard<std::mutex> lock(scopes.registry_mutex);
    // The decision is made under the same mutex that cancels take, so a cancel either lands before
    // it and wins, even over a finished extraction, or sees committed and leaves the import alone.
    if (state->cancelled.load()) {
      result = std::unexpected(cancelled_error());
    } else if (result) {
      std::lock_guard<std::mutex> owned_lock(scopes.owned_mutex);
      auto granted = host.scope_allow_folder
                         ? host.scope_allow_folder(*dest)
                         : std::expected<void, std::string>(std::unexpected(
                               std::string("The file-system scope is unavailable.")));
      // A refused grant turns success into failure, so the clean-up below removes a folder the
      // front end could not have read.
      if (!granted) {
        result = std::unexpected(failed(granted.error()));
      } else {
        scopes.owned.insert(*dest);
        state->committed = true;
      }
    }
  }

  ImportCommandError cleanup_error;
  bool cleanup_failed = false;
  // Clean-up runs outside both locks, as deleting a large tree can take long. The ID is still in
  // running meanwhile, so a cancel arriving now waits for the outcome.
  if (!result && state->folder_created.load()) {
    std::expected<void, std::string> removed;
    try {
      removed = host_remove(host, *dest);
    } catch (const std::exception& e) {
      removed = std::unexpected(std::string("The extraction task stopped: ") + e.what());
    }
    if (!removed) {
      cleanup_failed = true;
      // The original message stays in front, so the user sees both why the import failed and that
      // files were left behind.
      cleanup_error = {kImportCleanupFailed,
                       result.error().message +
                           " Temporary import files could not be removed: " + removed.error()};
      result = std::unexpected(cleanup_error);
    }
  }

  {
    std::lock_guard<std::mutex> lock(scopes.registry_mutex);
    // The ID leaves running before the publish, so a woken waiter finds the registry already
    // settled.
    finish_import_request(scopes, *id, state->cancelled.load(), host_now(host));
  }
  guard.done = true;
  state->publish(
      cleanup_failed ? ImportRequestState::Notice::cleanup_failed : ImportRequestState::Notice::ok,
      cleanup_error);
  return result;
}

// The part of a cancel that does not block, shared by the waiting command and the asynchronous
// one. The ID is checked before locking because that check may take the same mutex.
std::expected<std::shared_ptr<ImportRequestState>, ImportCommandError> queue_archive_cancellation(
    ExtractionScopes& scopes, const ExtractHost& host, const std::string& window_label,
    const std::string& request_id) {
  if (window_label != "main") return std::unexpected(failed(kMainOnly));
  auto id = validate_import_request_id(scopes, request_id);
  if (!id) return std::unexpected(failed(id.error()));
  std::lock_guard<std::mutex> lock(scopes.registry_mutex);
  return queue_import_cancellation(scopes, *id, host_now(host));
}

// A cancel succeeds once the import has ended and left no stray files, even if the import
// committed first. An abandoned or unset notice is reported as an error.
std::expected<void, ImportCommandError> cancellation_reply(ImportRequestState::Notice notice,
                                                           const ImportCommandError& error) {
  switch (notice) {
    case ImportRequestState::Notice::ok:
      return {};
    case ImportRequestState::Notice::cleanup_failed:
      return std::unexpected(error);
    default:
      return std::unexpected(failed("Import completion became unavailable."));
  }
}

// Blocks the calling thread until the import publishes, so it must not run on a thread that the
// import needs to finish.
std::expected<void, ImportCommandError> cancel_archive_extraction_command(
    ExtractionScopes& scopes, const ExtractHost& host, const std::string& window_label,
    const std::string& request_id) {
  auto running = queue_archive_cancellation(scopes, host, window_label, request_id);
  if (!running) return std::unexpected(running.error());
  if (!*running) return {};
  auto [notice, error] = (*running)->wait();
  return cancellation_reply(notice, error);
}

// Removes a folder committed earlier. The lock is held throughout, so no file can be opened in the
// folder while it is being deleted.
std::expected<void, std::string> remove_extracted_archive_command(ExtractionScopes& scopes,
                                                                  const ExtractHost& host,
                                                                  const std::string& window_label,
                                                                  const std::string& dest) {
  if (window_label != "main") return std::unexpected(kMainOnly);
  auto temp = host_temp(host);
  if (!temp) return std::unexpected(temp.error());
  auto checked = validate_extraction_dir(dest, *temp);
  if (!checked) return std::unexpected(checked.error());
  std::lock_guard<std::mutex> lock(scopes.owned_mutex);
  if (!scopes.owned.count(*checked))
    return std::unexpected("Extraction directory is not owned by this import session");
  if (!host.scope_forbid_folder) return std::unexpected("The file-system scope is unavailable.");
  // Access is withdrawn before deletion, and ownership is dropped only after deletion succeeds, so
  // a failed removal can be tried again.
  if (auto f = host.scope_forbid_folder(*checked); !f) return std::unexpected(f.error());
  if (auto r = host_remove(host, *checked); !r) return std::unexpected(r.error());
  scopes.owned.erase(*checked);
  return {};
}

// Opens one file for reading inside an owned folder and returns its descriptor, which the caller
// must close. It descends one component at a time from the folder's own descriptor, so no step
// depends on resolving a full path again.
std::expected<int, std::string> open_extracted_file(ExtractionScopes& scopes,
                                                    const ExtractHost& host,
                                                    const std::string& dest,
                                                    const std::string& relative) {
  std::vector<std::string> parts;
  bool well_formed = !relative.empty() && relative.front() != '/' && valid_utf8_text(relative) &&
                     relative.find('\0') == std::string::npos;
  // Splits the path and refuses empty, "." and ".." components: "a/b" gives two parts, while
  // "a//b" and "a/" fail on the empty one.
  for (std::size_t start = 0; well_formed && start <= relative.size();) {
    auto end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    std::string part = relative.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") well_formed = false;
    parts.push_back(std::move(part));
    start = end + 1;
  }
  if (!well_formed)
    return std::unexpected(
        "Import source files must be named by a path inside the extraction folder.");
  auto temp = host_temp(host);
  if (!temp) return std::unexpected(temp.error());
  auto checked = validate_extraction_dir(dest, *temp);
  if (!checked) return std::unexpected(checked.error());
  int at = -1;
  {
    // Opened under the lock, so the folder is the owned one and not one a removal replaced.
    std::lock_guard<std::mutex> lock(scopes.owned_mutex);
    if (!scopes.owned.count(*checked))
      return std::unexpected("Extraction directory is not owned by this import session");
    at = ::open(checked->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  // With these flags a link or a non-folder in the middle of the path shows up as ELOOP or
  // ENOTDIR, so both get the wording about links.
  auto cannot = [&](int err) {
    if (err == ELOOP || err == ENOTDIR)
      return std::string(
          "Import source files must be regular files inside the extraction folder; "
          "links are not followed.");
    return "Cannot read the extracted file " + relative + ": " + system_error_text(err);
  };
  if (at < 0) return std::unexpected(cannot(errno));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    bool last = i + 1 == parts.size();
    // O_NOFOLLOW covers only the component being opened, so it is set on each step. O_NONBLOCK on
    // the last keeps a named pipe from hanging the open before its type can be checked.
    int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? O_NONBLOCK : O_DIRECTORY);
    int next = ::openat(at, parts[i].c_str(), flags);
    // Saved before close, which may overwrite errno.
    int err = errno;
    ::close(at);
    if (next < 0) return std::unexpected(cannot(err));
    at = next;
  }
  struct stat st {};
  // The type is read from the open descriptor, so the file checked is the file returned. Folders,
  // pipes and devices are refused with the same text as links.
  if (::fstat(at, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(at);
    return std::unexpected(cannot(ELOOP));
  }
  return at;
}

// Finds a key repeated within one object, which the parsed value would no longer show. Malformed
// text does not throw; the result then covers only what was read before the error.
bool json_has_duplicate_key(std::string_view raw) {
  bool duplicate = false;
  // One key list per open object, so {"a":1,"a":2} is a duplicate but {"a":{"a":1}} is not: the
  // inner object pushes its own empty list.
  std::vector<std::vector<std::string>> stack;
  auto cb = [&](int, nlohmann::json::parse_event_t ev, nlohmann::json& parsed) {
    using E = nlohmann::json::parse_event_t;
    if (ev == E::object_start) stack.emplace_back();
    if (ev == E::object_end && !stack.empty()) stack.pop_back();
    if (ev == E::key && !stack.empty()) {
      auto k = parsed.get<std::string>();
      for (const auto& seen : stack.back())
        if (seen == k) duplicate = true;
      stack.back().push_back(std::move(k));
    }
    return true;
  };
  auto parsed = nlohmann::json::parse(raw.begin(), raw.end(), cb, false);
  (void)parsed;
  return duplicate;
}

// Reads limits from an object by key or from a list of seven by position. Null, whole or per
// field, leaves the limit unset, and object keys outside the table are ignored.
std::expected<ExtractLimits, std::string> parse_extract_limits(const nlohmann::json& value) {
  // The order matters: it is the position order of the list form, and take treats indexes 0 to 4
  // as numbers and 5 and 6 as booleans.
  static const char* keys[7] = {"maxTotalBytes", "maxEntries",          "maxArchiveBytes",
                                "maxFileBytes",  "maxCompressionRatio", "projectArchive",
                                "hashSource"};
  ExtractLimits out;
  if (value.is_null()) return out;
  auto take = [&](int i, const nlohmann::json& v) -> std::expected<void, std::string> {
    if (v.is_null()) return {};
    if (i < 5) {
      // Non-negative signed integers are accepted besides unsigned ones; -1 and 3.0 are refused.
      if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<std::int64_t>() >= 0))
        return std::unexpected(std::string("`") + keys[i] +
                               "` must be a whole number of at least 0.");
      std::uint64_t n = v.is_number_unsigned() ? v.get<std::uint64_t>()
                                               : static_cast<std::uint64_t>(v.get<std::int64_t>());
      std::optional<std::uint64_t>* fields[5] = {&out.max_total_bytes, &out.max_entries,
                                                 &out.max_archive_bytes, &out.max_file_bytes,
                                                 &out.max_compression_ratio};
      *fields[i] = n;
    } else {
      if (!v.is_boolean())
        return std::unexpected(std::string("`") + keys[i] + "` must be true or false.");
      (i == 5 ? out.project_archive : out.hash_source) = v.get<bool>();
    }
    return {};
  };
  if (value.is_array()) {
    if (value.size() != 7)
      return std::unexpected(std::string("a list of exactly 7 limit values is required."));
    for (int i = 0; i < 7; ++i)
      if (auto r = take(i, value[i]); !r) return std::unexpected(r.error());
    return out;
  }
  if (!value.is_object())
    return std::unexpected(std::string("a JSON object of limits is required."));
  for (int i = 0; i < 7; ++i) {
    auto it = value.find(keys[i]);
    if (it == value.end()) continue;
    if (auto r = take(i, *it); !r) return std::unexpected(r.error());
  }
  return out;
}

nlohmann::ordered_json extraction_result_json(const ExtractionResult& r) {
  nlohmann::ordered_json j;
  j["entries"] = nlohmann::ordered_json::array();
  for (const auto& e : r.entries) {
    nlohmann::ordered_json item;
    item["path"] = e.path;
    item["size"] = e.size;
    j["entries"].push_back(std::move(item));
  }
  j["totalBytes"] = r.total_bytes;
  // The hash and the mismatch list are left out when there is nothing to report, so readers must
  // treat both keys as optional.
  if (r.source_sha256) j["sourceSha256"] = *r.source_sha256;
  if (!r.accepted_crc_mismatches.empty()) j["acceptedCrcMismatches"] = r.accepted_crc_mismatches;
  return j;
}

}  // namespace pelmar

// ---- registration ----

#include "commands.h"

namespace pelmar {

// Binds the hooks to the running app, which must outlive the returned host because they keep a
// plain pointer to it. The clock and removal hooks stay empty, so the built-in versions apply.
ExtractHost shell_extract_host(shell::App& app) {
  ExtractHost h;
  shell::App* a = &app;
  h.scope_allows_path = [a](const std::string& p) { return a->fs_scope().is_allowed(p); };
  h.scope_allow_folder = [a](const std::string& p) { return a->fs_scope().allow_directory(p); };
  h.scope_forbid_folder = [a](const std::string& p) -> std::expected<void, std::string> {
    a->fs_scope().forget(p);
    return {};
  };
  h.temp_folder = [] { return private_temp_dir(); };
  return h;
}

namespace {

std::unexpected<CommandFailure> fail_import(const ImportCommandError& e) {
  return fail(CommandError{e.code, e.message});
}

std::unexpected<CommandFailure> scopes_missing() {
  return fail(CommandError{kImportExtractionFailed, "Import state is unavailable."});
}

}  // namespace

namespace {

// Not a coroutine: g++ 12 destroys a by-value argument of a coroutine called inside co_await
// twice, which freed the request state while the extraction still held it.
auto await_published(std::shared_ptr<ImportRequestState> state) {
  return asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [](auto handler, std::shared_ptr<ImportRequestState> waited) {
        auto executor = asio::get_associated_executor(handler);
        // The completion handler can only be moved, while std::function needs a copyable callable,
        // so the handler lives behind a shared pointer.
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        // Posting resumes the coroutine on its own executor instead of inside publish(), on the
        // extraction's thread.
        waited->on_published(
            [shared, executor] { asio::post(executor, [shared] { std::move (*shared)(); }); });
      },
      asio::use_awaitable, std::move(state));
}

}  // namespace

void register_extract_commands(CommandTable& table) {
  table.add({.name = "extract_archive",
             .args = {arg_text("requestId").optional(), arg_text("src"), arg_text("dest"),
                      arg_any("limits").optional(), arg_channel("onProgress").optional()},
             .window_error = command_error(kImportExtractionFailed,
                                           "Only the main window can import a course."),
             .run = {},
             .run_async = [](CommandCall call) -> asio::awaitable<CommandResult> {
               auto scopes = call.state<ExtractionScopes>();
               if (!scopes) co_return scopes_missing();
               ExtractArchiveArgs args;
               args.request_id = call.opt_text("requestId");
               args.src = call.text("src");
               args.dest = call.text("dest");
               if (call.has("limits")) {
                 auto limits = parse_extract_limits(call.json("limits"));
                 if (!limits)
                   co_return fail("Invalid argument `limits` for command extract_archive: " +
                                  limits.error());
                 args.limits = *limits;
                 args.limits_given = true;
               }
               if (ProgressChannel* channel = call.channel("onProgress"))
                 args.on_progress = [channel](const nlohmann::ordered_json& m) {
                   return channel->send(m);
                 };
               ExtractHost host = shell_extract_host(call.app());
               std::string window = call.window();
               // The lambda borrows scopes, host, window and args from the coroutine frame, which
               // therefore has to stay alive until the blocking work returns.
               auto result = co_await call.blocking(
                   [&] { return extract_archive_command(*scopes, host, window, args); });
               if (!result) co_return fail_import(result.error());
               co_return reply(extraction_result_json(*result));
             }});
  table.add({.name = "cancel_archive_extraction",
             .args = {arg_text("requestId")},
             .window_error = command_error(kImportExtractionFailed,
                                           "Only the main window can import a course."),
             .run = {},
             .run_async = [](CommandCall call) -> asio::awaitable<CommandResult> {
               auto scopes = call.state<ExtractionScopes>();
               if (!scopes) co_return scopes_missing();
               ExtractHost host = shell_extract_host(call.app());
               auto running =
                   queue_archive_cancellation(*scopes, host, call.window(), call.text("requestId"));
               if (!running) co_return fail_import(running.error());
               // Nothing is running under this ID: the cancel was recorded for a later import, or
               // the request is already in the recent table.
               if (!*running) co_return reply(nullptr);
               // The wait holds no thread: the extraction's own clean-up may need the pool.
               co_await await_published(*running);
               auto [notice, error] = (*running)->published();
               auto result = cancellation_reply(notice, error);
               if (!result) co_return fail_import(result.error());
               co_return reply(nullptr);
             }});
  // Runs synchronously and fails with plain text, unlike the other two commands, whose import
  // errors carry a code.
  table.add({.name = "remove_extracted_archive",
             .args = {arg_text("dest")},
             .window_error = sentence("Only the main window can import a course."),
             .run = [](CommandCall& call) -> CommandResult {
               auto scopes = call.state<ExtractionScopes>();
               if (!scopes) return fail("Import state is unavailable.");
               auto r = remove_extracted_archive_command(*scopes, shell_extract_host(call.app()),
                                                         call.window(), call.text("dest"));
               if (!r) return fail(r.error());
               return reply(nullptr);
             },
             .run_async = {}});
}

}  // namespace pelmar
