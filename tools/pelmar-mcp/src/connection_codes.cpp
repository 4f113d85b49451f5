/*
 * Maps a failure code to advice for the calling assistant and packs both into the JSON answer.
 * failure_json takes the code and message from the Failure and looks up the hint through
 * next_step, so callers never supply a hint themselves.
 */
#include "connection_codes.h"

#include <map>

namespace pelmar::mcp {

// The table is built once, on the first call, and codes must match exactly. After a timeout or a
// lost connection the outcome of a write is unknown, so those hints send the caller to the history
// before a retry.
std::string next_step(const std::string& code) {
  static const std::map<std::string, std::string> steps{
      {"not-connected",
       "Try: ask the person to start Pelmar and turn on 'Allow assistants to connect' in Settings, "
       "then call again."},
      {"no-course", "Try: call list_projects, ask which course to use, then call open_project."},
      {"course-open",
       "Try: ask the person to open that course in Pelmar themselves; the course they have open "
       "stays open."},
      {"course-changed", "Try: read the course again (get_outline) before sending a new request."},
      {"busy", "Try: wait a few seconds and call again."},
      {"timeout", "Try: call history before retrying a write; it may have been applied."},
      {"connection-lost", "Try: call history before retrying a write; it may have been applied."},
      {"too-large",
       "Try: send less at once; files of up to about 12 MiB fit. For rendering, call save_project "
       "and render again."},
      {"path-refused",
       "Try: save the file inside the projects folder or the folder you work in, and pass its "
       "path."},
      {"renderer-missing", "Try: use Pelmar in a desktop session; rendering needs a display."},
      {"render-failed",
       "Try: check the slide with get_slide and validate, then call render_slide again."},
      {"cancelled", "Try: call again if the result is still needed."},
  };
  auto it = steps.find(code);
  // A code without an entry still gets a usable hint, so a new code does not break the answer.
  return it != steps.end() ? it->second : "Try: call again.";
}

nlohmann::json failure_json(const Failure& failure) {
  return {{"ok", false},
          {"code", failure.code},
          {"error", failure.message},
          {"hint", next_step(failure.code)}};
}

}  // namespace pelmar::mcp
