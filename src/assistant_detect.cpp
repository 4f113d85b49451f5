// Which assistant apps this computer has, from the traces each leaves in the user's folders on
// Linux; nothing is started or read.
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "assistant_workspace.h"
#include "platform/known_folders.h"

namespace pelmar::assistant {

namespace {

// The kinds in their fixed order; the reply follows it.
constexpr std::array<const char*, 6> kKinds = {"claude-desktop", "claude-code", "chatgpt",
                                               "codex",          "cursor",      "vscode"};

// One place where an app may have left a trace. The kind is an index into kKinds, and several
// candidates can share it.
struct Candidate {
  std::size_t kind;
  std::string path;
};

// Drops the error text: a base folder that cannot be found only removes its candidates and does
// not stop the detection.
std::optional<std::string> known(std::expected<std::string, std::string> r) {
  if (!r) return std::nullopt;
  return *r;
}

// The user's and the system's application folders, where desktop entries live.
std::vector<std::string> application_folders() {
  std::vector<std::string> out;
  if (auto data = known(platform::local_app_data_dir())) out.push_back(*data + "/applications");
  // Unset and empty are treated alike, and both fall back to the two standard system folders.
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
  std::size_t start = 0;
  // The loop also runs when start equals the size, which happens after a trailing colon and yields
  // one empty piece. For "/a::b:" the pieces are "/a", "", "b" and ""; only "/a" is kept, as the
  // others are empty or relative.
  while (start <= list.size()) {
    auto colon = list.find(':', start);
    std::string d =
        list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!d.empty() && d.front() == '/') out.push_back(d + "/applications");
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return out;
}

// The numbers are positions in kKinds, so reordering that array means renumbering these calls.
std::vector<Candidate> app_candidates() {
  std::vector<Candidate> out;
  auto add_candidate = [&out](std::size_t kind, const std::optional<std::string>& base,
                              const std::string& rel) {
    if (base) out.push_back({kind, *base + "/" + rel});
  };
  auto home = known(platform::home_dir());
  auto config = known(platform::roaming_data_dir());
  add_candidate(1, home, ".claude.json");
  add_candidate(1, home, ".claude");
  add_candidate(3, home, ".codex");
  add_candidate(4, home, ".cursor");
  add_candidate(1, home, ".local/bin/claude");
  add_candidate(0, config, "Claude");
  add_candidate(4, config, "Cursor");
  add_candidate(5, config, "Code");
  add_candidate(5, home, ".vscode");
  for (const auto& apps : application_folders()) {
    add_candidate(0, apps, "claude-desktop.desktop");
    add_candidate(4, apps, "cursor.desktop");
    add_candidate(5, apps, "code.desktop");
  }
  return out;
}

// Looks at the path itself, so a link whose target is gone still counts as a trace. A path that
// cannot be examined counts as absent.
bool candidate_exists(const Candidate& c) {
  struct stat st {};
  return ::lstat(c.path.c_str(), &st) == 0;
}

}  // namespace

// One trace is enough, so later candidates of a kind already found are not looked up. Collecting
// flags first gives the reply the order of kKinds, not the order in which traces were found.
Json detect_apps() {
  std::array<bool, kKinds.size()> found{};
  for (const auto& c : app_candidates())
    if (!found[c.kind] && candidate_exists(c)) found[c.kind] = true;
  Json kinds = Json::array();
  for (std::size_t i = 0; i < kKinds.size(); ++i)
    if (found[i]) kinds.push_back(kKinds[i]);
  return kinds;
}

}  // namespace pelmar::assistant
