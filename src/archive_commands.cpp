/*
 * Keeps an archive named at launch until the editor page asks for it. Paths from the argument list
 * and from a later hand-over pass the same launch_file_candidate check, and
 * take_pending_startup_archive hands the stored path out once, after giving the app's file scope
 * access to it. Storing and taking both hold the state's mutex.
 */
#include "archive_commands.h"

#include "commands.h"
#include "course_file.h"

namespace pelmar {

const std::vector<std::string>& startup_archive_extensions() {
  static const std::vector<std::string> extensions{"pelmarzip", "coursezip"};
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
  // A path refused above leaves an earlier pending archive untouched; an accepted one replaces it.
  std::lock_guard lock(state.mutex);
  state.path = *accepted;
  return true;
}

std::optional<std::string> take_pending_archive(PendingStartupArchive& state) {
  std::lock_guard lock(state.mutex);
  auto out = std::move(state.path);
  // A moved-from optional still counts as filled, so without the reset a second take would return
  // some leftover string.
  state.path.reset();
  return out;
}

void register_archive_commands(CommandTable& table) {
  (void)table.add({.name = "take_pending_startup_archive",
                   .window_error = sentence(kArchiveCommandsWindowOnly),
                   .run = [](CommandCall& call) -> CommandResult {
                     auto state = call.state<PendingStartupArchive>();
                     if (!state) return reply(nullptr);
                     auto taken = take_pending_archive(*state);
                     if (!taken) return reply(nullptr);
                     auto canon = canonical_path(*taken);
                     if (!canon) return fail(canon.error());
                     // Both spellings are allowed, the one handed to the page and the canonical
                     // one it resolves to.
                     for (const std::string* p : {&*taken, &*canon}) {
                       if (auto ok = call.app().fs_scope().allow_file(*p); !ok)
                         return fail(ok.error());
                     }
                     // Characters the text form cannot hold become U+FFFD.
                     return reply(Json::parse(
                         Json(*taken).dump(-1, ' ', false, Json::error_handler_t::replace)));
                   }});
}

}  // namespace pelmar
