/*
 * Lets the main window open or import a file that was dropped on it, by remembering the latest
 * drop for a short time. A drop is recorded in shared state and then announced to the window,
 * which sends a path back through one of two commands. The command takes the record, compares it
 * with the requested path, checks the file on disk and then grants access. A record serves one
 * attempt, so a refused request needs a new drop.
 */
#include "drop_import.h"

#include <sys/stat.h>

#include "course_file.h"

namespace pelmar {

void record_dropped_paths(DroppedPaths& state, std::vector<std::string> paths) {
  if (paths.size() > kMaxDroppedPaths) paths.resize(kMaxDroppedPaths);
  auto at = state.now();
  std::lock_guard lock(state.mutex);
  // A new drop replaces the previous one, even if that was not yet used.
  state.last = DroppedPaths::Record{std::move(paths), at};
}

std::expected<std::string, std::string> take_dropped_path(DroppedPaths& state,
                                                          const std::string& requested) {
  std::optional<DroppedPaths::Record> record;
  {
    std::lock_guard lock(state.mutex);
    record = std::move(state.last);
    // Moving from an optional leaves it engaged, so the reset is what empties the state. It
    // happens under the lock and before any check, so two calls cannot take the same drop and a
    // failed attempt uses it up as well.
    state.last.reset();
  }
  const std::string again = "Drop the course file on the window again.";
  if (!record) return std::unexpected(again);
  // A drop exactly as old as the limit still passes; the age has to exceed it to be refused.
  if (state.now() - record->at > kDropFreshFor) return std::unexpected(again);
  if (record->paths.size() != 1)
    return std::unexpected(std::string("Drop one course file at a time."));
  if (!same_path(record->paths.front(), requested)) return std::unexpected(again);
  // The recorded spelling is returned, not the caller's, so later steps work on the path that was
  // really dropped.
  return record->paths.front();
}

std::expected<std::string, std::string> check_dropped_file(const std::string& path) {
  if (!require_absolute_local_path(path))
    return std::unexpected(std::string("Drop a course file from a local folder."));
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0)
    return std::unexpected(std::string("The dropped file could not be found."));
  // lstat does not follow the last part of the path, so a link to a folder gets this message and
  // not the folder one.
  if (S_ISLNK(st.st_mode))
    return std::unexpected(
        std::string("Drop the course file itself, not a shortcut or link to it."));
  if (S_ISDIR(st.st_mode)) return std::unexpected(std::string("Drop a course file, not a folder."));
  return canonical_path(path);
}

static void emit_drop(shell::App& app, std::vector<std::string> paths) {
  if (paths.size() > kMaxDroppedPaths) paths.resize(kMaxDroppedPaths);
  // The drop is recorded before the event goes out, so a command sent in answer to the event finds
  // it. The cap is applied first, so record and event hold the same paths.
  if (auto state = app.state<DroppedPaths>()) record_dropped_paths(*state, paths);
  Json payload = Json::object();
  // Invalid UTF-8 becomes replacement characters in the event, while the record above keeps the
  // original bytes.
  payload["paths"] = Json::parse(Json(paths).dump(-1, ' ', false, Json::error_handler_t::replace));
  (void)app.emit_to(kMainWindow, kFileDropEvent, payload);
}

void on_main_webview_drop(shell::App& app, shell::Window& window, const shell::DropEvent& event) {
  if (window.label() != kMainWindow || event.kind != shell::DropEvent::Kind::drop) return;
  emit_drop(app, event.paths);
}

void hand_over_as_drop(shell::App& app, const std::string& path) { emit_drop(app, {path}); }

void register_drop_import_commands(CommandTable& table) {
  const auto window = sentence("Dropped files are accepted only by the main editor window.");
  (void)table.add({.name = "authorize_dropped_course",
                   .args = {arg_text("path")},
                   .window_error = window,
                   .run = [](CommandCall& call) -> CommandResult {
                     auto state = call.state<DroppedPaths>();
                     if (!state) return fail("The dropped file could not be read.");
                     auto recorded = take_dropped_path(*state, call.text("path"));
                     if (!recorded) return fail(recorded.error());
                     // The canonical path is not used here, just the outcome of the checks; the
                     // folder is resolved from the recorded path below.
                     if (auto ok = check_dropped_file(*recorded); !ok) return fail(ok.error());
                     if (!is_course_file_name(file_name_of(*recorded))) {
                       return fail(
                           "Only a .pelmar (or older .course) file opens a course when dropped.");
                     }
                     auto folder = resolve_course_path(*recorded);
                     if (!folder) return fail(folder.error());
                     auto granted = grant_course_folder_access(call.app(), *folder);
                     if (!granted) return fail(granted.error());
                     return reply(course_location_json(course_location_for(*granted, *recorded)));
                   }});
  (void)table.add({.name = "grant_dropped_import_file",
                   .args = {arg_text("path")},
                   .window_error = window,
                   .run = [](CommandCall& call) -> CommandResult {
                     auto state = call.state<DroppedPaths>();
                     if (!state) return fail("The dropped file could not be read.");
                     auto recorded = take_dropped_path(*state, call.text("path"));
                     if (!recorded) return fail(recorded.error());
                     auto canon = check_dropped_file(*recorded);
                     if (!canon) return fail(canon.error());
                     // Both spellings are allowed, because they differ when a parent folder is a
                     // link and the file may then be asked for under either.
                     for (const std::string* p : {&recorded.value(), &canon.value()}) {
                       if (auto ok = call.app().fs_scope().allow_file(*p); !ok)
                         return fail(ok.error());
                     }
                     return reply(Json::parse(
                         Json(*recorded).dump(-1, ' ', false, Json::error_handler_t::replace)));
                   }});
}

}  // namespace pelmar
