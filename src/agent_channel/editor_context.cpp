/*
 * Moves the hub between an editable folder held under a lease, a folder open read-only, an unsaved
 * course and nothing open, and tracks assistant changes up to their save. A switch takes
 * project_mutex, refuses while a change is applying or unconfirmed, replaces the course fields and
 * raises generation. Only after unlocking does it fail the pending requests and take a snapshot,
 * which locks project_mutex again. Steps that are given a generation turn the caller away once it
 * no longer matches.
 */
#include "agent_channel/editor_context.h"

#include <sys/stat.h>

#include "agent_channel/user_only.h"

namespace pelmar::agent {
namespace {

constexpr const char* kSwitchRefused =
    "Save the current course before changing projects; an assistant change has not been confirmed "
    "saved.";
constexpr const char* kNotDirectory = "Choose an existing project directory.";

// Checks the local-path rule on both forms, because resolving a folder can lead to a different
// path from the one passed in.
std::expected<std::string, std::string> local_canonical(const std::string& path) {
  if (auto ok = require_local_absolute_path(path); !ok) return std::unexpected(ok.error());
  auto canon = canonical_folder(path);
  if (!canon) return std::unexpected(canon.error());
  if (auto ok = require_local_absolute_path(*canon); !ok) return std::unexpected(ok.error());
  return *canon;
}

}  // namespace

std::expected<std::string, std::string> check_project_folder(const std::string& path,
                                                             const ScopeAllows& scope_allows) {
  if (auto ok = require_local_absolute_path(path); !ok) return std::unexpected(ok.error());
  auto canon = canonical_folder(path);
  if (!canon) return std::unexpected(canon.error());
  // An empty scope function counts as no grant, and testing it first avoids calling it. A granted
  // path whose canonical form is outside the scope is refused too.
  if (!scope_allows || !scope_allows(path) || !scope_allows(*canon))
    return std::unexpected(kNotGranted);
  return *canon;
}

std::expected<EditorContext, std::string> hub_change_project_lease(
    EditorHub& hub, const std::optional<std::string>& folder) {
  std::unique_ptr<ProjectLease> dropped;  // released after the lock, by its destructor below
  {
    std::lock_guard lock(hub.project_mutex);
    if (hub.unconfirmed.load() || hub.applying.load()) return std::unexpected(kSwitchRefused);
    if (!folder) {
      dropped = std::move(hub.lease);
      // Release under the lock: lease file work is serialised by the project-state lock.
      if (dropped) (void)dropped->release();
      hub.project.reset();
      hub.unsaved.reset();
      hub.saved_from.reset();
    } else {
      auto canon = local_canonical(*folder);
      if (!canon) return std::unexpected(canon.error());
      // A folder already held only has its lease renewed, and saved_from stays as it was. The same
      // folder open read-only has no lease, so it goes on to acquire one.
      if (hub.project && *hub.project == *canon && hub.lease) {
        if (auto ok = hub.lease->renew(std::nullopt); !ok) return std::unexpected(ok.error());
      } else {
        // The new lease is obtained before the old one is given up, so a failure here leaves the
        // open course, its lease and the generation untouched.
        auto lease = acquire_project_lease(*canon, hub.lease_env);
        if (!lease) return std::unexpected(lease.error());
        dropped = std::exchange(hub.lease, std::move(*lease));
        if (dropped) (void)dropped->release();
        hub.project = *canon;
        // Must run before unsaved is cleared: it keeps the id of a course that has just got a
        // folder, so the snapshot can tie the two together. Going from one folder to another
        // clears it.
        hub.saved_from = hub.unsaved ? std::optional<std::string>(hub.unsaved->id) : std::nullopt;
        hub.unsaved.reset();
      }
    }
    hub.generation.fetch_add(1);
    hub.unconfirmed.store(false);
  }
  hub_invalidate_pending(hub);
  return hub_context_snapshot(hub);
}

// Takes no lease, so the snapshot shows locked as false and hub_assert_lease refuses this folder.
// The path is checked before any field changes.
std::expected<EditorContext, std::string> hub_open_read_only(EditorHub& hub,
                                                             const std::string& folder) {
  auto canon = local_canonical(folder);
  if (!canon) return std::unexpected(canon.error());
  struct stat st {};
  if (::stat(canon->c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return std::unexpected(kNotDirectory);
  std::unique_ptr<ProjectLease> dropped;
  {
    std::lock_guard lock(hub.project_mutex);
    if (hub.unconfirmed.load() || hub.applying.load())
      return std::unexpected(std::string("Finish saving before changing projects."));
    dropped = std::move(hub.lease);
    if (dropped) (void)dropped->release();
    hub.project = *canon;
    hub.unsaved.reset();
    hub.saved_from.reset();
    hub.generation.fetch_add(1);
  }
  hub_invalidate_pending(hub);
  return hub_context_snapshot(hub);
}

std::expected<EditorContext, std::string> hub_set_unsaved_project(
    EditorHub& hub, const std::string& title, const std::optional<std::string>& reuse) {
  std::unique_ptr<ProjectLease> dropped;
  {
    std::lock_guard lock(hub.project_mutex);
    if (hub.unconfirmed.load() || hub.applying.load()) return std::unexpected(kSwitchRefused);
    std::string id;
    // An id is reused only if the current folder was saved from it, so going back to that unsaved
    // course keeps its identity. Any other id is quietly replaced by a new one.
    if (reuse && hub.saved_from && *reuse == *hub.saved_from) {
      id = *reuse;
    } else {
      auto token = random_hex_token();
      if (!token) return std::unexpected(std::string("unexpected situation"));
      // At most 40 characters, 8 of prefix and 32 of token. With no leading slash it cannot equal
      // an absolute path.
      id = "unsaved:" + token->substr(0, 32);
    }
    dropped = std::move(hub.lease);
    if (dropped) (void)dropped->release();
    hub.project.reset();
    hub.saved_from.reset();
    hub.unsaved = UnsavedCourse{id, sanitize_course_title(title)};
    hub.generation.fetch_add(1);
    hub.unconfirmed.store(false);
  }
  hub_invalidate_pending(hub);
  return hub_context_snapshot(hub);
}

// Leaves generation alone, so requests already aimed at this course survive a rename. Without an
// unsaved course nothing changes.
EditorContext hub_set_unsaved_title(EditorHub& hub, const std::string& title) {
  {
    std::lock_guard lock(hub.project_mutex);
    if (hub.unsaved) hub.unsaved->title = sanitize_course_title(title);
  }
  return hub_context_snapshot(hub);
}

std::expected<void, std::string> hub_assert_lease(EditorHub& hub, std::uint64_t generation) {
  std::string failure;
  {
    std::lock_guard lock(hub.project_mutex);
    if (generation != hub.generation.load())
      return std::unexpected(
          std::string("The open course changed. Try: read the current course and retry."));
    // An unsaved course has no folder to protect, so it passes without a lease.
    if (hub.unsaved) return {};
    if (!hub.lease)
      return std::unexpected(
          std::string("No writable project lease. Try: open a project folder for editing."));
    auto ok = hub.lease->renew(std::chrono::milliseconds(1000));
    if (ok) return {};
    failure = ok.error();
    // Project and generation stay, but the course now counts as not locked: later calls stop at
    // the missing-lease check above and the heartbeat skips it.
    auto dropped = std::move(hub.lease);
    (void)dropped->release();
    // Nothing can be saved without the lease, so the change can never be confirmed: let the
    // author switch, close or discard instead of being stuck.
    hub.unconfirmed.store(false);
  }
  (void)send_editor_event(hub, lease_lost_event(failure));
  return std::unexpected(failure);
}

// The result can be ignored because hub_assert_lease reports a lost lease by event. If the course
// changes after the snapshot, the old generation fails the check and the new lease is not touched.
void lease_heartbeat_step(EditorHub& hub) {
  auto snap = hub_context_snapshot(hub);
  if (snap.locked) (void)hub_assert_lease(hub, snap.generation);
}

// Works under project_mutex, as hub_prepare_close does, so either the close sees applying or this
// call sees closing. Ending a change is still allowed while closing; starting one is not.
std::expected<void, std::string> hub_set_applying(EditorHub& hub, std::uint64_t generation,
                                                  bool applying) {
  std::lock_guard lock(hub.project_mutex);
  if (generation != hub.generation.load())
    return std::unexpected(std::string("The open course changed before execution."));
  if (!applying) {
    hub.applying.store(false);
    return {};
  }
  if (hub.closing.load())
    return std::unexpected(std::string("The app is closing; no new change was started."));
  hub.applying.store(true);
  return {};
}

// Reporting false sets unconfirmed, which blocks switching and closing until a later true clears
// it or the lease is lost.
std::expected<void, std::string> hub_report_saved(EditorHub& hub, std::uint64_t generation,
                                                  bool saved) {
  auto snap = hub_context_snapshot(hub);
  if (generation != snap.generation)
    return std::unexpected(std::string("The current project changed before save acknowledgement."));
  hub.unconfirmed.store(!saved);
  return {};
}

std::expected<void, std::string> hub_prepare_close(EditorHub& hub) {
  std::map<std::string, OneShot<nlohmann::json>> taken;
  {
    // Locks are taken in the order project, then pending. relay_request tests closing under
    // pending_mutex before it adds an entry, so none can be added between setting the flag and
    // emptying the map.
    std::lock_guard project_lock(hub.project_mutex);
    std::lock_guard pending_lock(hub.pending_mutex);
    if (hub.applying.load() || hub.unconfirmed.load())
      return std::unexpected(
          std::string("Wait for the current change to save successfully before closing."));
    hub.closing.store(true);
    taken.swap(hub.pending);
  }
  // Runs without locks. The entries have already left the map, so the waiting relays do not send a
  // second cancel.
  for (auto& [id, slot] : taken) {
    (void)send_editor_event(hub, cancel_event(id));
    slot.put(
        agent_error_reply("The app is closing.",
                          "Try: inspect history before retrying a change; this request was not "
                          "confirmed."));
  }
  return {};
}

// Lets new changes start again; requests already answered by hub_prepare_close stay cancelled.
void hub_cancel_close(EditorHub& hub) { hub.closing.store(false); }

// Stricter than hub_prepare_close, since a request still pending also holds up the close.
std::expected<void, std::string> hub_finish_close_check(EditorHub& hub) {
  if (hub_assistant_active(hub))
    return std::unexpected(
        std::string("Wait for assistant changes to finish saving before closing."));
  return {};
}

}  // namespace pelmar::agent
