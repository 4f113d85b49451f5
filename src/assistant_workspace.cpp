/*
 * Answers the assistant set-up commands: it looks for the server, extension and template in the
 * program folder, reports on and writes the AI workspace in Documents, and opens the extension or
 * the workspace. Each registered command is a small lambda over a function returning a value or a
 * sentence, which becomes a reply or a failure. A workspace write runs its checks first, then
 * writes the files in table order and the marker last, so a new fingerprint is recorded only once
 * its files are in place. The workspace report reads that marker back. These functions keep no
 * state of their own between calls.
 */
#include "assistant_workspace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>

#include "assistant_checks.h"
#include "assistant_files.h"
#include "course_file_rules.h"
#include "platform/known_folders.h"
#include "shell/opener.h"
#include "utf8.h"

namespace pelmar {
namespace assistant {

namespace {

constexpr std::size_t kMaxWorkspaceFileBytes = 2097152;
// A larger marker reads as no marker rather than as an error.
constexpr std::size_t kMaxMarkerBytes = 65536;
// Shared by the reader and the writer. Changing it would make existing workspaces look as if they
// had no marker.
constexpr const char* kMarkerName = ".dunmarrow-workspace.json";
constexpr const char* kTemplateFolder = "assistant-plugin/pelmar";
constexpr const char* kNoConnector =
    "This copy of Pelmar does not include the assistant connector.";
constexpr const char* kIncomplete = "The workspace files are incomplete.";

// Picks the check for one file: the permission check when `permissions` is set, the connection
// check when `top_key` is not empty, and otherwise the size limit alone.
struct WorkspaceFileRule {
  const char* path;
  const char* top_key;  // a connection file's top key; empty for the permission file and documents
  bool permissions;
};
// The order matters: the checked texts are returned in it, written by the same index and reported
// in it. The array's size is also the exact number of files a caller must send.
constexpr std::array<WorkspaceFileRule, 7> kWorkspaceFiles = {{
    {".mcp.json", "mcpServers", false},
    {".claude/settings.local.json", "", true},
    {".cursor/mcp.json", "mcpServers", false},
    {".vscode/mcp.json", "servers", false},
    {"AGENTS.md", "", false},
    {"CLAUDE.md", "", false},
    {"README.md", "", false},
}};

// The older folder name is used only when it is a real folder; a link under that name is passed
// over for the newer one.
std::expected<std::string, std::string> ai_workspace_dir() {
  auto docs = platform::documents_dir();
  if (!docs) return std::unexpected(std::string("Your Documents folder was not found."));
  return prefer_existing_folder(*docs, "Dunmarrow AI Workspace", "Pelmar AI Workspace");
}

// Nothing when the program folder, the server or its text form is missing. The report then shows
// null and a write is refused. "args" stays empty because the "--root" pair depends on the
// projects folder and is added during the check.
std::optional<Json> workspace_launch() {
  auto dir = platform::program_dir();
  if (!dir) return std::nullopt;
  auto exe = find_server_exe(*dir);
  if (!exe) return std::nullopt;
  auto text = path_to_text(*exe);
  if (!text) return std::nullopt;
  Json launch = Json::object();
  launch["command"] = *text;
  launch["args"] = Json::array();
  launch["source"] = "installed";
  return launch;
}

// The fields start as null, so a key the marker lacks is reported as null.
struct Marker {
  Json fingerprint = nullptr;
  Json projects_folder = nullptr;
};

// A file that cannot be used gives nothing. Unknown keys are ignored and known ones may be absent:
// {"projectsFolder":"/x","extra":1} gives a folder and a null fingerprint.
std::optional<Marker> read_workspace_marker(const std::string& folder) {
  auto text = read_small_file(folder + "/" + kMarkerName, kMaxMarkerBytes);
  if (!text || !utf8::valid(*text)) return std::nullopt;
  auto v = read_checked_json(*text);
  if (!v || !v->is_object()) return std::nullopt;
  Marker m;
  // "generatedBy" has no slot: its type is checked but its value is dropped. A known key that is
  // not a string discards the whole marker, not just that key.
  for (auto [key, slot] :
       {std::pair{"generatedBy", (Json*)nullptr}, std::pair{"fingerprint", &m.fingerprint},
        std::pair{"projectsFolder", &m.projects_folder}}) {
    auto it = v->find(key);
    if (it == v->end()) continue;
    if (!it->is_string()) return std::nullopt;
    if (slot) *slot = *it;
  }
  return m;
}

// Exactly 16 hexadecimal digits in either letter case. The unsigned char matters because isxdigit
// is undefined for negative values.
bool fingerprint_ok(const std::string& f) {
  if (f.size() != 16) return false;
  for (unsigned char c : f)
    if (!std::isxdigit(c)) return false;
  return true;
}

// One file from the page: {path, text} or [path, text].
std::optional<std::pair<std::string, std::string>> file_entry(const Json& e) {
  // The size test refuses an object with extra keys, even when both wanted ones are there.
  if (e.is_object() && e.size() == 2 && e.contains("path") && e.contains("text") &&
      e["path"].is_string() && e["text"].is_string())
    return std::pair{e["path"].get<std::string>(), e["text"].get<std::string>()};
  if (e.is_array() && e.size() == 2 && e[0].is_string() && e[1].is_string())
    return std::pair{e[0].get<std::string>(), e[1].get<std::string>()};
  return std::nullopt;
}

// Accepts the files in any order and returns their texts in table order, which
// write_workspace_files relies on.
std::expected<std::vector<std::string>, std::string> check_workspace_files(
    const Json& files, const Json& launch, const std::string& folder) {
  if (!projects_folder_ok(folder)) return std::unexpected(projects_folder_sentence());
  // With the count fixed here and each table path required exactly once below, there is no room
  // for an extra or repeated file.
  if (!files.is_array() || files.size() != kWorkspaceFiles.size())
    return std::unexpected(std::string(kIncomplete));
  std::vector<std::pair<std::string, std::string>> entries;
  for (const Json& e : files) {
    auto entry = file_entry(e);
    if (!entry) return std::unexpected(std::string(kIncomplete));
    entries.push_back(std::move(*entry));
  }
  // With no launch arguments the expected list is "--root" and the folder, so a connection file
  // naming another folder is refused.
  std::vector<std::string> args = launch["args"].get<std::vector<std::string>>();
  args.push_back("--root");
  args.push_back(folder);
  const std::string command = launch["command"].get<std::string>();
  std::vector<std::string> texts;
  for (const auto& rule : kWorkspaceFiles) {
    const std::string* text = nullptr;
    int count = 0;
    for (const auto& [path, t] : entries) {
      // An exact comparison, so "agents.md" or "../.mcp.json" matches no rule and the set counts
      // as incomplete. Only the table's own paths are ever joined to the workspace folder.
      if (path == rule.path) {
        ++count;
        text = &t;
      }
    }
    if (count != 1) return std::unexpected(std::string(kIncomplete));
    if (text->size() > kMaxWorkspaceFileBytes)
      return std::unexpected(std::string(rule.path) + " is too large.");
    if (rule.permissions) {
      if (auto ok = check_claude_settings(*text); !ok) return std::unexpected(ok.error());
    } else if (*rule.top_key) {
      if (auto ok = check_connection_file(*text, rule.top_key, command, args); !ok)
        return std::unexpected(ok.error());
    }
    texts.push_back(*text);
  }
  return texts;
}

// Expects `texts` as check_workspace_files returns it, one for each table entry. It stops at the
// first failure and leaves the files written before it.
std::expected<Json, std::string> write_workspace_files(const std::string& folder,
                                                       const std::vector<std::string>& texts,
                                                       const Json& marker) {
  if (auto ok = create_dir_no_link(folder); !ok) return std::unexpected(ok.error());
  Json written = Json::array();
  for (std::size_t i = 0; i < kWorkspaceFiles.size(); ++i) {
    std::string rel = kWorkspaceFiles[i].path;
    std::string path = folder;
    std::size_t start = 0;
    // Creates each parent folder in turn. For ".claude/settings.local.json" the slash is at 7, so
    // ".claude" is made and the name starts at 8. A path without a slash skips the loop.
    for (std::size_t slash; (slash = rel.find('/', start)) != std::string::npos;
         start = slash + 1) {
      path += "/" + rel.substr(start, slash - start);
      if (auto ok = create_dir_no_link(path); !ok) return std::unexpected(ok.error());
    }
    path += "/" + rel.substr(start);
    if (auto ok = replace_file_no_link(path, texts[i]); !ok) return std::unexpected(ok.error());
    auto text = path_to_text(path);
    if (!text) return std::unexpected(text.error());
    written.push_back(*text);
  }
  std::string marker_text;
  // dump throws when a string is not valid UTF-8, and the projects folder comes from the caller.
  try {
    marker_text = marker.dump(2) + "\n";
  } catch (...) {
    return std::unexpected(std::string("The workspace marker could not be written."));
  }
  if (auto ok = replace_file_no_link(folder + "/" + kMarkerName, marker_text); !ok)
    return std::unexpected(ok.error());
  return written;
}

}  // namespace

std::optional<std::string> read_small_file(const std::string& path, std::size_t max_bytes) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe; the
  // regular-file check then refuses it.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> out;
  // Asks about the open descriptor, not the path, so the file checked is the file read even if the
  // name is replaced meanwhile.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<std::uint64_t>(st.st_size) <= max_bytes) {
    std::string data;
    char buf[65536];
    bool ok = true;
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ok = false;
        break;
      }
      if (n == 0) break;
      data.append(buf, static_cast<std::size_t>(n));
      // The file can grow after fstat, so the limit is applied again to the bytes read. Data over
      // the limit is dropped whole, never cut short.
      if (data.size() > max_bytes) {
        ok = false;
        break;
      }
    }
    if (ok) out = std::move(data);
  }
  ::close(fd);
  return out;
}

std::expected<Json, std::string> connector_info() {
  Json info = Json::object();
  // The defaults go in first, which fixes the key order and lets a missing program folder be
  // answered without an error.
  info["exePath"] = nullptr;
  info["mcpbPath"] = nullptr;
  info["pluginTemplate"] = false;
  auto dir = platform::program_dir();
  if (!dir) return info;
  auto exe = find_server_exe(*dir);
  std::string mcpb = *dir + "/pelmar.mcpb";
  std::string tmpl = *dir + "/" + kTemplateFolder;
  bool template_present = is_plain_file(tmpl + "/plugin.json") && is_plain_file(tmpl + "/mcp.json");
  // The installed plug-in runs the program folder's server, so a template without a server is
  // reported as absent.
  info["pluginTemplate"] = template_present && exe.has_value();
  if (exe) {
    auto text = path_to_text(*exe);
    if (!text) return std::unexpected(text.error());
    info["exePath"] = *text;
  }
  if (is_plain_file(mcpb)) {
    auto text = path_to_text(mcpb);
    if (!text) return std::unexpected(text.error());
    info["mcpbPath"] = *text;
  }
  return info;
}

std::expected<Json, std::string> workspace_info() {
  auto dir = ai_workspace_dir();
  if (!dir) return std::unexpected(dir.error());
  // A link at this path counts as not existing, and no marker is read through it.
  bool exists = is_plain_folder(*dir);
  std::optional<Marker> marker;
  if (exists) marker = read_workspace_marker(*dir);
  auto text = path_to_text(*dir);
  if (!text) return std::unexpected(text.error());
  Json info = Json::object();
  info["dir"] = *text;
  info["exists"] = exists;
  info["fingerprint"] = marker ? marker->fingerprint : Json(nullptr);
  info["projectsFolder"] = marker ? marker->projects_folder : Json(nullptr);
  auto launch = workspace_launch();
  info["launch"] = launch ? *launch : Json(nullptr);
  info["firstRunSuppressed"] = false;
  return info;
}

// Checks the fingerprint, launch command, folder text and files before write_workspace_files
// creates anything, so a refused request leaves no folder behind.
std::expected<Json, std::string> write_workspace(const std::string& projects_folder,
                                                 const std::string& fingerprint,
                                                 const Json& files) {
  if (!fingerprint_ok(fingerprint))
    return std::unexpected(std::string("The workspace fingerprint is not valid."));
  auto dir = ai_workspace_dir();
  if (!dir) return std::unexpected(dir.error());
  auto launch = workspace_launch();
  if (!launch) return std::unexpected(std::string(kNoConnector));
  auto dir_text = path_to_text(*dir);
  if (!dir_text) return std::unexpected(dir_text.error());
  auto texts = check_workspace_files(files, *launch, projects_folder);
  if (!texts) return std::unexpected(texts.error());
  Json marker = Json::object();
  marker["generatedBy"] = "Dunmarrow";
  marker["fingerprint"] = fingerprint;
  marker["projectsFolder"] = projects_folder;
  auto written = write_workspace_files(*dir, *texts, marker);
  if (!written) return std::unexpected(written.error());
  Json result = Json::object();
  result["dir"] = *dir_text;
  result["filesWritten"] = std::move(*written);
  return result;
}

}  // namespace assistant

namespace {

CommandResult as_result(std::expected<Json, std::string> r) {
  if (!r) return fail(r.error());
  return reply(std::move(*r));
}

// A linked or missing extension gets the same answer. A failed open may mean that no application
// handles the file, so the sentence points to the manual steps.
CommandResult open_claude_extension() {
  auto dir = platform::program_dir();
  if (!dir) return fail("The Pelmar program folder was not found.");
  std::string mcpb = *dir + "/pelmar.mcpb";
  if (!assistant::is_plain_file(mcpb))
    return fail("This copy of Pelmar does not include the Claude Desktop extension.");
  auto text = assistant::path_to_text(mcpb);
  if (!text) return fail(text.error());
  if (!shell::open_path(*text))
    return fail(
        "Could not open the extension. Is Claude Desktop installed? Use the manual steps instead.");
  return reply();
}

CommandResult open_workspace() {
  auto docs = platform::documents_dir();
  if (!docs) return fail("Your Documents folder was not found.");
  // The two names must match those in ai_workspace_dir, or this would open a different folder from
  // the one written.
  std::string dir = prefer_existing_folder(*docs, "Dunmarrow AI Workspace", "Pelmar AI Workspace");
  if (!assistant::is_plain_folder(dir))
    return fail("The AI workspace folder has not been created yet.");
  auto text = assistant::path_to_text(dir);
  if (!text) return fail(text.error());
  if (!shell::open_path(*text)) return fail("Could not open the folder.");
  return reply();
}

// Gives each assistant command the same refusal for windows other than the main one.
void add(CommandTable& table, std::string name, std::vector<ArgSpec> args, SyncCommand run) {
  (void)table.add({.name = std::move(name),
                   .args = std::move(args),
                   .window_error = sentence(kAssistantWindowSentence),
                   .run = std::move(run)});
}

}  // namespace

void register_assistant_workspace_commands(CommandTable& table) {
  using namespace assistant;
  add(table, "assistant_connector_info", {},
      [](CommandCall&) { return as_result(connector_info()); });
  add(table, "assistant_open_claude_extension", {},
      [](CommandCall&) { return open_claude_extension(); });
  add(table, "assistant_detect_apps", {}, [](CommandCall&) { return reply(detect_apps()); });
  add(table, "assistant_workspace_info", {},
      [](CommandCall&) { return as_result(workspace_info()); });
  add(table, "assistant_write_workspace",
      {arg_text("projectsFolder"), arg_text("fingerprint"), arg_array("files")},
      [](CommandCall& call) {
        return as_result(write_workspace(call.text("projectsFolder"), call.text("fingerprint"),
                                         call.json("files")));
      });
  add(table, "assistant_open_workspace", {}, [](CommandCall&) { return open_workspace(); });
  add(table, "assistant_openai_plugin_state", {},
      [](CommandCall&) { return as_result(openai_plugin_state()); });
  // Leaving out "marketplaceBefore" means that no file existed at review time; an empty string
  // means an empty file did.
  add(table, "assistant_install_openai_plugin",
      {arg_text("marketplaceBefore").optional(), arg_text("marketplaceAfter"), arg_text("mcpJson")},
      [](CommandCall& call) {
        return as_result(install_openai_plugin(call.opt_text("marketplaceBefore"),
                                               call.text("marketplaceAfter"),
                                               call.text("mcpJson")));
      });
}

}  // namespace pelmar
