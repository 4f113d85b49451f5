// The assistant set-up commands through the real command table, run by a copy of a small child
// program placed in a fixture program folder (so /proc/self/exe names the fixture) with a private
// HOME and XDG folders.
#include "assistant_workspace.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
using pelmar::Json;

extern char** environ;

namespace {

// A missing file reads as "", so a comparison with expected text fails instead of throwing.
std::string slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
// Makes the parent folders and replaces an existing file. The stream is a temporary, so the text
// is flushed before the next statement, which may start the child.
void spit(const std::string& p, const std::string& text) {
  fs::create_directories(fs::path(p).parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Status 0 means that no answer came back. error() gives "" for anything but a 400 with a string,
// so comparing it with a sentence also proves that the command was refused.
struct Answer {
  int status = 0;
  Json json;
  std::string error() const {
    return status == 400 && json.is_string() ? json.get<std::string>() : "";
  }
};

// A throwaway tree with a program folder, a home and a system data folder. Fixtures below extend
// it, and each object gets its own tree, so cases cannot affect one another.
struct Installation {
  std::string root, program, home, docs, apps;
  Installation() {
    // mkdtemp writes the chosen name into this buffer, so it has to be an array and not a string
    // literal.
    char t[] = "/tmp/pelmar-assist-XXXXXX";
    root = ::mkdtemp(t);
    program = root + "/opt/Pelmar";
    home = root + "/home/you";
    docs = home + "/Documents";
    apps = root + "/share";
    fs::create_directories(program);
    fs::create_directories(docs);
    fs::create_directories(apps);
    // A copy and not a link, because /proc/self/exe resolves links and would name the build folder
    // instead of the fixture.
    fs::copy_file(PELMAR_ASSISTANT_CHILD, program + "/pelmar");
  }
  ~Installation() {
    // The error_code overload keeps a failed clean-up from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  std::string server_path() const { return program + "/pelmar-mcp"; }
  // Plants an executable script. The name parameter lets a case plant the older server name or the
  // target of a link.
  void server(const std::string& name = "pelmar-mcp") {
    spit(program + "/" + name, "#!/bin/sh\n");
    fs::permissions(program + "/" + name, fs::perms(0755));
  }
  // An empty `mcp` leaves "mcp.json" out and gives a template that is only half there.
  void plugin_template(const std::string& mcp = kTemplateMcp) {
    spit(program + "/assistant-plugin/pelmar/plugin.json", R"({"name":"pelmar"})");
    if (!mcp.empty()) spit(program + "/assistant-plugin/pelmar/mcp.json", mcp);
  }
  // Sends all the calls to one child process, each as [command, args, window]. The list comes back
  // empty if the child cannot start or prints something other than a JSON array.
  std::vector<Answer> run(const Json& calls) {
    std::string file = root + "/calls.json";
    spit(file, calls.dump());
    std::string out_file = root + "/answers.json";
    // The environment is built from nothing, so the desktop entries and settings of whoever runs
    // the tests cannot change a result.
    std::vector<std::string> env = {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
                                    "XDG_DATA_HOME=" + home + "/.local/share",
                                    "XDG_DATA_DIRS=" + apps, "PATH=/usr/bin:/bin"};
    // These pointers lead into the strings of `env`, which must not change until the spawn. The
    // list has to end in a null pointer.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = program + "/pelmar";
    std::vector<char*> argv = {exe.data(), file.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 is the child's standard output, so whatever it prints lands in the answers
    // file.
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    std::vector<Answer> answers;
    if (rc != 0) return answers;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // With exceptions turned off, bad output gives a discarded value, which the array test below
    // turns into an empty list.
    Json out = Json::parse(slurp(out_file), nullptr, false);
    if (!out.is_array()) return answers;
    for (auto& a : out) answers.push_back({a["status"].get<int>(), a["json"]});
    return answers;
  }
  // Starts a new process for a single call, so anything that carries over from one call to the
  // next must be on disk.
  Answer call(const std::string& command, Json args = Json::object(),
              const std::string& window = "main") {
    auto answers = run(Json::array({Json::array({command, args, window})}));
    return answers.empty() ? Answer{} : answers[0];
  }

  // The default template, which the plug-in state test also expects back unchanged.
  static constexpr const char* kTemplateMcp =
      R"({"mcpServers":{"pelmar":{"type":"stdio","command":"./server/pelmar-mcp","args":[]}}})";
};

// ---- connector info and the extension ----

TEST(AssistantConnector, FindsTheServerExtensionAndTemplateByMetadataOnly) {
  // `expect` is a function because the paths contain the random folder name, known only once the
  // fixture exists.
  struct Case {
    const char* name;
    std::function<void(Installation&)> setup;
    std::function<Json(const Installation&)> expect;
  } cases[] = {
      {"nothing installed", [](Installation&) {},
       [](const Installation&) {
         return Json{{"exePath", nullptr}, {"mcpbPath", nullptr}, {"pluginTemplate", false}};
       }},
      {"only the older server name",
       [](Installation& i) {
         // The older server name on its own is enough for both the server path and the template.
         i.server("dunmarrow-mcp");
         i.plugin_template();
       },
       [](const Installation& i) {
         return Json{{"exePath", i.program + "/dunmarrow-mcp"},
                     {"mcpbPath", nullptr},
                     {"pluginTemplate", true}};
       }},
      {"pelmar-mcp is a folder",
       [](Installation& i) {
         // A folder under the newer name does not end the search: the older name is still found.
         // No template is planted, so that flag stays false.
         fs::create_directory(i.program + "/pelmar-mcp");
         i.server("dunmarrow-mcp");
       },
       [](const Installation& i) {
         return Json{{"exePath", i.program + "/dunmarrow-mcp"},
                     {"mcpbPath", nullptr},
                     {"pluginTemplate", false}};
       }},
      {"pelmar-mcp is a link",
       [](Installation& i) {
         // The target is a working script in the same folder, so the link is the only reason for
         // the null path.
         i.server("real-server");
         fs::create_symlink(i.program + "/real-server", i.program + "/pelmar-mcp");
       },
       [](const Installation&) {
         return Json{{"exePath", nullptr}, {"mcpbPath", nullptr}, {"pluginTemplate", false}};
       }},
      {"template without a server", [](Installation& i) { i.plugin_template(); },
       [](const Installation&) {
         return Json{{"exePath", nullptr}, {"mcpbPath", nullptr}, {"pluginTemplate", false}};
       }},
      {"template missing mcp.json",
       [](Installation& i) {
         i.server();
         // Without "mcp.json" the template counts as absent although "plugin.json" and the server
         // are there.
         i.plugin_template("");
       },
       [](const Installation& i) {
         return Json{
             {"exePath", i.server_path()}, {"mcpbPath", nullptr}, {"pluginTemplate", false}};
       }},
      {"everything",
       [](Installation& i) {
         i.server();
         i.plugin_template();
         spit(i.program + "/pelmar.mcpb", "PK");
       },
       [](const Installation& i) {
         return Json{{"exePath", i.server_path()},
                     {"mcpbPath", i.program + "/pelmar.mcpb"},
                     {"pluginTemplate", true}};
       }},
      {"pelmar.mcpb is a link",
       [](Installation& i) {
         i.server();
         // The link points to a real file outside the program folder and is still reported as
         // null.
         spit(i.root + "/elsewhere.mcpb", "PK");
         fs::create_symlink(i.root + "/elsewhere.mcpb", i.program + "/pelmar.mcpb");
       },
       [](const Installation& i) {
         return Json{
             {"exePath", i.server_path()}, {"mcpbPath", nullptr}, {"pluginTemplate", false}};
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Installation i;
    c.setup(i);
    auto a = i.call("assistant_connector_info");
    EXPECT_EQ(a.status, 200);
    // Comparing the dumps, not the values, makes the order of the keys count.
    EXPECT_EQ(a.json.dump(), c.expect(i).dump());  // key order too
  }
}

TEST(AssistantConnector, TheExtensionOpensOnlyAsAPlainFileAndOnlyFromTheMainWindow) {
  Installation i;
  spit(i.root + "/elsewhere.mcpb", "PK");
  fs::create_symlink(i.root + "/elsewhere.mcpb", i.program + "/pelmar.mcpb");
  // The first call names no window and gets as far as the file check. The second comes from
  // "preview" and is stopped by the window rule, although connector info would otherwise succeed.
  auto answers =
      i.run(Json::array({Json::array({"assistant_open_claude_extension", Json::object()}),
                         Json::array({"assistant_connector_info", Json::object(), "preview"})}));
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].error(),
            "This copy of Pelmar does not include the Claude Desktop extension.");
  EXPECT_EQ(answers[1].error(), "Assistant setup is available only in the main editor window.");
}

TEST(AssistantConnector, WithoutAnAppForTheExtensionTheManualStepsAreNamed) {
  // No desktop entries anywhere in this HOME or its data folders, as without Claude Desktop.
  Installation i;
  spit(i.program + "/pelmar.mcpb", "PK\x03\x04");
  // The file passes the plain-file check, so this failure comes from the attempt to open it.
  EXPECT_EQ(
      i.call("assistant_open_claude_extension").error(),
      "Could not open the extension. Is Claude Desktop installed? Use the manual steps instead.");
}

// ---- detection ----

TEST(AssistantDetection, ReportsKindsInTheirFixedOrderFromTheUsersTraces) {
  // A path ending in a slash is made as a folder and any other as an empty file, so detection
  // rests on presence and not on content.
  struct Case {
    std::vector<std::string> paths;  // relative to HOME, or "apps/" for the system folder
    Json expect;
  } cases[] = {
      {{}, Json::array()},
      {{".claude.json"}, {"claude-code"}},
      {{".local/bin/claude"}, {"claude-code"}},
      {{".codex/", ".config/Claude/"}, {"claude-desktop", "codex"}},
      {{".cursor/", ".vscode/", ".claude/"}, {"claude-code", "cursor", "vscode"}},
      {{".config/Cursor/", ".config/Code/"}, {"cursor", "vscode"}},
      {{".local/share/applications/code.desktop"}, {"vscode"}},
      {{"apps/applications/claude-desktop.desktop", "apps/applications/cursor.desktop"},
       {"claude-desktop", "cursor"}},
  };
  for (const auto& c : cases) {
    Installation i;
    for (const auto& p : c.paths) {
      // The cut at 4 keeps the slash: "apps/applications/cursor.desktop" becomes
      // "/applications/cursor.desktop" below the system data folder.
      std::string full = p.rfind("apps/", 0) == 0 ? i.apps + p.substr(4) : i.home + "/" + p;
      if (full.back() == '/')
        fs::create_directories(full);
      else
        spit(full, "");
    }
    auto a = i.call("assistant_detect_apps");
    EXPECT_EQ(a.status, 200);
    // The order counts here: ".codex/" is planted before ".config/Claude/", yet "claude-desktop"
    // is expected first.
    EXPECT_EQ(a.json, c.expect) << (c.paths.empty() ? "nothing" : c.paths[0]);
  }
  // A link to nowhere still counts as a trace, so detection has to look at the link itself and not
  // at its target.
  Installation dangling;
  fs::create_symlink(dangling.root + "/nowhere", dangling.home + "/.codex");
  EXPECT_EQ(dangling.call("assistant_detect_apps").json, Json::array({"codex"}));
}

// ---- the AI workspace ----

struct Workspace : Installation {
  // Plain text to the commands: no test creates this folder, and a write succeeds without it.
  std::string folder = "/home/you/Documents/Pelmar";
  std::string dir = docs + "/Pelmar AI Workspace";
  Workspace() { server(); }
  // Builds what a valid connection file holds. `top` is a parameter because the .vscode file uses
  // "servers" where the others use "mcpServers", and `f` lets a case name the wrong folder.
  std::string connection(const std::string& top, const std::string& f) const {
    Json v;
    v[top]["pelmar"] = {{"type", "stdio"}, {"command", server_path()}, {"args", {"--root", f}}};
    return v.dump(2) + "\n";
  }
  // Listed in the order the program writes them. Later cases pick files by index: 0 to 3 are
  // .mcp.json, the Claude settings, the Cursor file and the VS Code file; 4 to 6 are AGENTS.md,
  // CLAUDE.md and README.md.
  Json files() const {
    return Json::array({
        {{"path", ".mcp.json"}, {"text", connection("mcpServers", folder)}},
        {{"path", ".claude/settings.local.json"},
         {"text", R"({"permissions":{"allow":["mcp__pelmar__get_outline"]}})"}},
        {{"path", ".cursor/mcp.json"}, {"text", connection("mcpServers", folder)}},
        {{"path", ".vscode/mcp.json"}, {"text", connection("servers", folder)}},
        {{"path", "AGENTS.md"}, {"text", "# Agents\n"}},
        {{"path", "CLAUDE.md"}, {"text", "# Claude\n"}},
        {{"path", "README.md"}, {"text", "# Read me\n"}},
    });
  }
  // The default fingerprint mixes letter cases, so each successful write also shows that both are
  // accepted.
  Answer write(Json f, std::string fingerprint = "0123456789abcDEF") {
    return call("assistant_write_workspace",
                {{"projectsFolder", folder}, {"fingerprint", fingerprint}, {"files", f}});
  }
  // The expected order of "filesWritten". The link test also uses a path's index here as the
  // number of files written before it.
  std::vector<std::string> written_paths() const {
    std::vector<std::string> out;
    for (const char* p : {".mcp.json", ".claude/settings.local.json", ".cursor/mcp.json",
                          ".vscode/mcp.json", "AGENTS.md", "CLAUDE.md", "README.md"})
      out.push_back(dir + "/" + p);
    return out;
  }
};

// Follows one workspace from absent to written: the report before, the write, the files and marker
// on disk, and the report after.
TEST(AssistantWorkspace, WritesTheSevenFilesInOrderAndTheMarkerLast) {
  Workspace w;
  auto before = w.call("assistant_workspace_info");
  ASSERT_EQ(before.status, 200);
  // The launch details are already there before the folder is, since they depend only on the
  // program folder.
  Json launch = {{"command", w.server_path()}, {"args", Json::array()}, {"source", "installed"}};
  EXPECT_EQ(before.json.dump(), (Json{{"dir", w.dir},
                                      {"exists", false},
                                      {"fingerprint", nullptr},
                                      {"projectsFolder", nullptr},
                                      {"launch", launch},
                                      {"firstRunSuppressed", false}})
                                    .dump());
  // Sent in another order, and one file in the array form.
  Json files = w.files();
  // Reversing puts README.md first, and the next line turns it into the array form. The answer
  // must still list the files in the program's order.
  std::reverse(files.begin(), files.end());
  files[0] = Json::array({files[0]["path"], files[0]["text"]});
  auto a = w.write(files);
  ASSERT_EQ(a.status, 200) << a.json.dump();
  EXPECT_EQ(a.json["dir"], w.dir);
  EXPECT_EQ(a.json["filesWritten"].get<std::vector<std::string>>(), w.written_paths());
  for (const auto& f : w.files())
    EXPECT_EQ(slurp(w.dir + "/" + f["path"].get<std::string>()), f["text"].get<std::string>());
  // Compared byte for byte, which fixes the key order, the two-space indent and the closing line
  // break, and shows that the letter case of the fingerprint is kept.
  EXPECT_EQ(slurp(w.dir + "/.dunmarrow-workspace.json"),
            "{\n  \"generatedBy\": \"Dunmarrow\",\n  \"fingerprint\": \"0123456789abcDEF\",\n  "
            "\"projectsFolder\": "
            "\"/home/you/Documents/Pelmar\"\n}\n");
  auto after = w.call("assistant_workspace_info");
  EXPECT_EQ(after.json["exists"], true);
  EXPECT_EQ(after.json["fingerprint"], "0123456789abcDEF");
  EXPECT_EQ(after.json["projectsFolder"], w.folder);
  // No temporary file may be left anywhere in the workspace after a successful write.
  for (const auto& e : fs::recursive_directory_iterator(w.dir))
    EXPECT_EQ(e.path().string().find("dunmarrow-tmp"), std::string::npos) << e.path();
}

TEST(AssistantWorkspace, TheOlderFolderNameIsUsedOnlyWhenItIsARealFolder) {
  Workspace w;
  fs::create_directories(w.docs + "/Pelmar AI Workspace");
  fs::create_directories(w.root + "/real");
  // The target is a real folder, so it is the link that makes the program pass over the older
  // name.
  fs::create_directory_symlink(w.root + "/real", w.docs + "/Dunmarrow AI Workspace");
  EXPECT_EQ(w.call("assistant_workspace_info").json["dir"], w.docs + "/Pelmar AI Workspace");
  // Removes the link and not its target. A real folder then takes the older name and wins,
  // although the newer one still exists.
  fs::remove(w.docs + "/Dunmarrow AI Workspace");
  fs::create_directories(w.docs + "/Dunmarrow AI Workspace");
  auto info = w.call("assistant_workspace_info");
  EXPECT_EQ(info.json["dir"], w.docs + "/Dunmarrow AI Workspace");
  EXPECT_EQ(info.json["exists"], true);
  // The folder is empty, so it exists but has no marker to report.
  EXPECT_EQ(info.json["fingerprint"], nullptr);
}

// Each case spoils one thing in a set that would otherwise be accepted, so the expected sentence
// can be traced to that one change.
TEST(AssistantWorkspace, RefusesEveryBadFileSetAndWritesNothing) {
  using Edit = std::function<void(Json&, const Workspace&)>;
  // Makes an edit that replaces the text of one file. The values are captured by copy because the
  // edit runs after this call has returned.
  auto text = [](std::size_t index, std::string t) -> Edit {
    return [index, t](Json& f, const Workspace&) { f[index]["text"] = t; };
  };
  auto path = [](std::size_t index, std::string p) -> Edit {
    return [index, p](Json& f, const Workspace&) { f[index]["path"] = p; };
  };
  // Leaves the files good, for the cases where only the fingerprint or the projects folder is
  // wrong.
  auto keep = [](Json&, const Workspace&) {};
  const char* incomplete = "The workspace files are incomplete.";
  const char* not_pelmar =
      "A connection file does not start the Pelmar program with your projects folder.";
  const char* bad_folder =
      "The projects folder must be a full folder path without line breaks or quotation marks.";
  // One byte over the 2097152 allowed. Neither case using it contains valid JSON, so the "too
  // large" answer for .mcp.json also shows that size is checked before content.
  const std::string big(2097153, 'x');
  // Valid at 16 digits. The cases drop one digit, add one, or end in "g" to get just outside the
  // rule.
  const std::string hex = "0123456789abcdef";
  const std::string folder = "/home/you/Documents/Pelmar";
  struct Case {
    const char* name;
    Edit edit;
    std::string fingerprint;
    std::string folder;
    std::string expect;
  } cases[] = {
      {"eight files", [](Json& f, const Workspace&) { f.push_back(f[6]); }, hex, folder,
       incomplete},
      {"six files", [](Json& f, const Workspace&) { f.erase(f.begin() + 6); }, hex, folder,
       incomplete},
      {"a path twice, one missing", path(5, "AGENTS.md"), hex, folder, incomplete},
      {"a path in other letter case", path(4, "agents.md"), hex, folder, incomplete},
      {"a parent path", path(0, "../.mcp.json"), hex, folder, incomplete},
      {"an absolute path", path(0, "/etc/.mcp.json"), hex, folder, incomplete},
      {"a file of another shape", [](Json& f, const Workspace&) { f[2] = "x"; }, hex, folder,
       incomplete},
      {"a document too large", text(6, big), hex, folder, "README.md is too large."},
      {"a connection file too large", text(0, big), hex, folder, ".mcp.json is too large."},
      {"fingerprint of 15", keep, hex.substr(1), folder, "The workspace fingerprint is not valid."},
      {"fingerprint of 17", keep, hex + "0", folder, "The workspace fingerprint is not valid."},
      {"fingerprint with g", keep, "0123456789abcdeg", folder,
       "The workspace fingerprint is not valid."},
      {"relative folder", keep, hex, "Documents/Pelmar", bad_folder},
      {"folder with a quote", keep, hex, "/home/you/\"x\"", bad_folder},
      {"folder with a line break", keep, hex, "/home/you/a\nb", bad_folder},
      {"another folder in a connection file",
       [](Json& f, const Workspace& w) {
         // Only the Cursor file names the other folder, so one mismatch among three connection
         // files is enough to refuse the set.
         f[2]["text"] = w.connection("mcpServers", "/home/you/Other");
       },
       hex, folder, not_pelmar},
      {"vscode file under the wrong key",
       [](Json& f, const Workspace& w) { f[3]["text"] = w.connection("mcpServers", w.folder); },
       hex, folder, not_pelmar},
      {"a connection file for /bin/sh",
       [](Json& f, const Workspace&) {
         // The arguments are right and only the command differs, so the command must be compared
         // as well.
         f[0]["text"] =
             R"({"mcpServers":{"pelmar":{"type":"stdio","command":"/bin/sh","args":["--root","/home/you/Documents/Pelmar"]}}})";
       },
       hex, folder, not_pelmar},
      {"unparsable connection file", text(0, "{"), hex, folder,
       "A connection file is not valid JSON."},
      {"permission of another server", text(1, R"({"permissions":{"allow":["mcp__other__x"]}})"),
       hex, folder, "The Claude Code settings may only allow Pelmar tools."},
      {"unparsable permission file", text(1, "nope"), hex, folder,
       "The Claude Code settings file is not valid JSON."},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace w;
    Json files = w.files();
    c.edit(files, w);
    auto a =
        w.call("assistant_write_workspace",
               {{"projectsFolder", c.folder}, {"fingerprint", c.fingerprint}, {"files", files}});
    EXPECT_EQ(a.error(), c.expect);
    // A refusal must come before the workspace folder is created, not just before its files are
    // written.
    EXPECT_FALSE(fs::exists(w.dir));
  }
  // Here the files are good and the server is gone. The expected text is built from the path
  // alone, so the missing file affects only the program.
  Workspace none;
  fs::remove(none.server_path());
  EXPECT_EQ(none.write(none.files()).error(),
            "This copy of Pelmar does not include the assistant connector.");
  EXPECT_EQ(none.call("assistant_workspace_info").json["launch"], nullptr);
}

TEST(AssistantWorkspace, LinksInTheWorkspaceAreNeverWrittenThrough) {
  // Each case puts a link at a different stage of the write and checks how far the write got.
  struct Case {
    const char* name;
    const char* link;  // relative to the workspace folder ("" for the folder itself)
    bool folder;
    // Counts along the fixed file order. A linked .claude stops the second file, leaving 1; a
    // linked .vscode/mcp.json is the fourth, leaving 3; a linked marker comes after all 7.
    std::size_t written_before;  // files in place when the link stops the write
  } cases[] = {
      {"the workspace folder", "", true, 0},
      {".claude", ".claude", true, 1},
      {".vscode/mcp.json", ".vscode/mcp.json", false, 3},
      {"the marker", ".dunmarrow-workspace.json", false, 7},
      {"the temporary file", ".mcp.dunmarrow-tmp", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace w;
    // Lies outside the workspace and stands for the user's own data: a folder that must stay empty
    // or a file that must still read "keep".
    std::string users = w.root + "/users-own";
    // An empty name stands for the workspace folder itself, so no slash is added after it.
    std::string link = std::string(c.link).empty() ? w.dir : w.dir + "/" + c.link;
    fs::create_directories(fs::path(link).parent_path());
    if (c.folder)
      fs::create_directories(users);
    else
      spit(users, "keep");
    fs::create_symlink(users, link);
    auto a = w.write(w.files());
    // The sentence must name the link that was met, including the one at the temporary name beside
    // .mcp.json.
    EXPECT_EQ(a.error(), link + " is a link; Pelmar will not write through it.");
    if (!c.folder) EXPECT_EQ(slurp(users), "keep");
    if (c.folder) EXPECT_TRUE(fs::is_empty(users));
    auto paths = w.written_paths();
    // symlink_status looks at the entry itself, so a planted link is not mistaken for a written
    // file. Files before the link must exist and those from it onwards must not.
    for (std::size_t n = 0; n < paths.size(); ++n)
      EXPECT_EQ(fs::exists(fs::symlink_status(paths[n])) && !fs::is_symlink(paths[n]),
                n < c.written_before)
          << paths[n];
    // Where the write stopped early no marker may appear, or the half-written workspace would
    // report a fingerprint. The marker case is left out because its link is there from the start.
    if (std::string(c.name) != "the marker")
      EXPECT_FALSE(fs::exists(fs::symlink_status(w.dir + "/.dunmarrow-workspace.json")));
  }
}

TEST(AssistantWorkspace, AMarkerThatIsLargeRepeatedNotTextOrALinkReadsAsNone) {
  // Apart from the folder, each planted marker holds the right keys, so what spoils it is the one
  // thing the case is named for.
  struct Case {
    const char* name;
    std::function<void(const Workspace&)> plant;
  } cases[] = {
      {"70,000 bytes",
       [](const Workspace& w) {
         // The padding makes the file larger than the 65536 bytes allowed while it stays valid
         // JSON, so size alone rules it out.
         spit(w.dir + "/.dunmarrow-workspace.json",
              R"({"fingerprint":"0123456789abcdef","projectsFolder":"/x","pad":")" +
                  std::string(70000, ' ') + "\"}");
       }},
      {"a repeated key",
       [](const Workspace& w) {
         // Both copies of the key hold the same value, so it is the repetition itself that is
         // refused.
         spit(
             w.dir + "/.dunmarrow-workspace.json",
             R"({"fingerprint":"0123456789abcdef","fingerprint":"0123456789abcdef","projectsFolder":"/x"})");
       }},
      {"not UTF-8",
       [](const Workspace& w) {
         // The byte 0xFF never occurs in valid UTF-8.
         spit(w.dir + "/.dunmarrow-workspace.json",
              "{\"fingerprint\":\"0123456789abcdef\",\"projectsFolder\":\"/\xff\"}");
       }},
      {"a link",
       [](const Workspace& w) {
         // The target would be accepted as a marker if it stood in the workspace itself.
         spit(w.root + "/m.json", R"({"fingerprint":"0123456789abcdef","projectsFolder":"/x"})");
         fs::create_symlink(w.root + "/m.json", w.dir + "/.dunmarrow-workspace.json");
       }},
      {"a folder",
       [](const Workspace& w) { fs::create_directories(w.dir + "/.dunmarrow-workspace.json"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workspace w;
    fs::create_directories(w.dir);
    c.plant(w);
    auto info = w.call("assistant_workspace_info");
    // A marker that cannot be used is not an error: the folder is still reported, with null for
    // both values.
    EXPECT_EQ(info.json["exists"], true);
    EXPECT_EQ(info.json["fingerprint"], nullptr);
    EXPECT_EQ(info.json["projectsFolder"], nullptr);
  }
  // The opposite case: an absent fingerprint and an unknown key do not stop the projects folder
  // from being read.
  Workspace ok;
  fs::create_directories(ok.dir);
  spit(ok.dir + "/.dunmarrow-workspace.json", R"({"projectsFolder":"/x","extra":1})");
  auto info = ok.call("assistant_workspace_info");
  EXPECT_EQ(info.json["fingerprint"], nullptr);
  EXPECT_EQ(info.json["projectsFolder"], "/x");
}

TEST(AssistantWorkspace, OpeningNeedsAnExistingFolder) {
  Workspace w;
  EXPECT_EQ(w.call("assistant_open_workspace").error(),
            "The AI workspace folder has not been created yet.");
  // A link to a real folder gets the same answer as no folder, so the command does not open what
  // lies behind it.
  fs::create_directories(w.root + "/real");
  fs::create_directory_symlink(w.root + "/real", w.dir);
  EXPECT_EQ(w.call("assistant_open_workspace").error(),
            "The AI workspace folder has not been created yet.");
}

// ---- the ChatGPT and Codex plug-in ----

struct Plugin : Installation {
  std::string folder = "/home/you/Documents/Pelmar";
  // Members are initialised in the order they are declared, so `market_dir` has to stay above
  // `market`, which is built from it.
  std::string plugin_dir = home + "/.codex/plugins/pelmar";
  std::string market_dir = home + "/.agents/plugins";
  std::string market = market_dir + "/marketplace.json";
  Plugin() {
    server();
    plugin_template();
    // Two folders deep, so a correct copy has to go down into subfolders.
    spit(program + "/assistant-plugin/pelmar/skills/use/SKILL.md", "# Use\n");
  }
  // Settings the install accepts: the full path of the installed server in place of the template's
  // relative command, with the folder and author arguments added.
  std::string mcp_json() const {
    Json v;
    v["mcpServers"]["pelmar"] = {{"type", "stdio"},
                                 {"command", server_path()},
                                 {"args", {"--root", folder, "--author", "Codex"}}};
    return v.dump(2) + "\n";
  }
  // The one marketplace entry for the plug-in that each accepted update contains.
  static std::string entry() {
    return R"({"name":"pelmar","source":{"source":"local","path":"./.codex/plugins/pelmar"},"category":"Productivity"})";
  }
  // A null `before` leaves the argument out, which tells the program that no file was reviewed. An
  // empty `mcp` stands for the valid settings.
  Answer install(Json before, const std::string& after, std::string mcp = "") {
    Json args = {{"marketplaceAfter", after}, {"mcpJson", mcp.empty() ? mcp_json() : mcp}};
    if (!before.is_null()) args["marketplaceBefore"] = before;
    return call("assistant_install_openai_plugin", args);
  }
  std::vector<std::string> backups() const {
    std::vector<std::string> out;
    // The iterator below would throw on a missing folder, and a refused first install does not
    // create one.
    if (!fs::exists(market_dir)) return out;
    for (const auto& e : fs::directory_iterator(market_dir))
      if (e.path().filename().string().rfind("marketplace.json.backup-", 0) == 0)
        out.push_back(e.path());
    // Folder iteration has no fixed order, so the list is sorted before use.
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST(AssistantPlugin, AFirstInstallCreatesTheMarketplaceWithoutABackup) {
  Plugin p;
  // Two things that must not reach the plug-in folder: a bundled server copy, and on the next line
  // a link leading out of the template.
  spit(p.program + "/assistant-plugin/pelmar/server/pelmar-mcp", "bundled copy");
  fs::create_symlink("/etc/passwd", p.program + "/assistant-plugin/pelmar/passwd");
  auto state = p.call("assistant_openai_plugin_state");
  ASSERT_EQ(state.status, 200) << state.json.dump();
  // Asked before anything is installed, so the marketplace text is null while both paths are
  // already known.
  EXPECT_EQ(state.json.dump(), (Json{{"pluginDir", p.plugin_dir},
                                     {"marketplacePath", p.market},
                                     {"marketplaceText", nullptr},
                                     {"mcpTemplate", Installation::kTemplateMcp}})
                                   .dump());
  std::string after = R"({"name":"personal-plugins","plugins":[)" + Plugin::entry() + "]}\n";
  auto a = p.install(nullptr, after);
  ASSERT_EQ(a.status, 200) << a.json.dump();
  // The copy order is sorted by name, with the marketplace last. "mcp.json" is listed once
  // although it is written twice.
  EXPECT_EQ(a.json.dump(), (Json{{"pluginDir", p.plugin_dir},
                                 {"marketplacePath", p.market},
                                 {"backupPath", nullptr},
                                 {"filesWritten",
                                  {p.plugin_dir + "/mcp.json", p.plugin_dir + "/plugin.json",
                                   p.plugin_dir + "/skills/use/SKILL.md", p.market}}})
                               .dump());
  EXPECT_EQ(slurp(p.market), after);
  // The settings passed in must win over the template's version copied just before.
  EXPECT_EQ(slurp(p.plugin_dir + "/mcp.json"), p.mcp_json());
  // symlink_status would also notice a dangling link, which a plain exists call reports as absent.
  EXPECT_FALSE(fs::exists(fs::symlink_status(p.plugin_dir + "/server")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(p.plugin_dir + "/passwd")));
  EXPECT_TRUE(p.backups().empty());
}

TEST(AssistantPlugin, AnUpdateKeepsOtherPluginsBacksUpAndRemovesOldServerCopies) {
  Plugin p;
  // Another plug-in's entry, which the update has to carry over.
  const std::string old_entry =
      R"({"name":"dunmarrow","source":{"source":"local","path":"./.codex/plugins/dunmarrow"}})";
  const std::string current = R"({"name":"mine","plugins":[)" + old_entry + "]}";
  spit(p.market, current);
  // Copies under both server names. The folder is expected to go too, since nothing else is left
  // in it.
  spit(p.plugin_dir + "/server/pelmar-mcp", "old copy");
  spit(p.plugin_dir + "/server/dunmarrow-mcp", "old copy");
  std::string after = R"({"name":"mine","plugins":[)" + old_entry + "," + Plugin::entry() + "]}\n";
  auto first = p.install(current, after);
  ASSERT_EQ(first.status, 200) << first.json.dump();
  EXPECT_FALSE(fs::exists(p.plugin_dir + "/server"));
  EXPECT_EQ(slurp(p.market), after);
  // The same update again within the same second gets the "-1" backup.
  spit(p.market, current);
  auto second = p.install(current, after);
  ASSERT_EQ(second.status, 200) << second.json.dump();
  // Each install saved the text it was about to replace, and the second did not overwrite the
  // first backup.
  auto backups = p.backups();
  ASSERT_EQ(backups.size(), 2u);
  for (const auto& b : backups) EXPECT_EQ(slurp(b), current);
  std::string b1 = first.json["backupPath"], b2 = second.json["backupPath"];
  EXPECT_EQ(b1.rfind(p.market_dir + "/marketplace.json.backup-", 0), 0u);
  // Must hold even if the clock moves to the next second between the installs; the "-1" form is
  // checked only when both fall within one second.
  EXPECT_NE(b1, b2);
  // Within one second the second name is the first with "-1" (exact names: AssistantFiles).
  if (b2.rfind(b1, 0) == 0) EXPECT_EQ(b2, b1 + "-1");
  // Dropping the old entry is refused.
  spit(p.market, current);
  // The current text is still the one reviewed, so the refusal comes from the missing entry and
  // not from the comparison with `before`.
  auto dropped = p.install(current, R"({"name":"mine","plugins":[)" + Plugin::entry() + "]}");
  EXPECT_EQ(
      dropped.error(),
      "The update would change another plugin in your marketplace.json; nothing was written.");
}

TEST(AssistantPlugin, AWhiteSpaceMarketplaceIsReplacedAndStillBackedUp) {
  Plugin p;
  // Not valid JSON, yet treated as a marketplace with nothing to preserve. `before` must still
  // repeat the white space exactly.
  spit(p.market, "  \n ");
  std::string after = R"({"plugins":[)" + Plugin::entry() + "]}";
  auto a = p.install("  \n ", after);
  ASSERT_EQ(a.status, 200) << a.json.dump();
  ASSERT_EQ(p.backups().size(), 1u);
  // The backup keeps the original characters, although they held no entries.
  EXPECT_EQ(slurp(p.backups()[0]), "  \n ");
  EXPECT_EQ(a.json["backupPath"], p.backups()[0]);
  EXPECT_EQ(slurp(p.market), after);
}

TEST(AssistantPlugin, UnchangedTextIsLeftAloneButTheTemplateIsCopiedAgain) {
  Plugin p;
  std::string current = R"({"plugins":[)" + Plugin::entry() + "]}";
  spit(p.market, current);
  // An outdated plug-in file, which must be refreshed even though the marketplace needs no change.
  spit(p.plugin_dir + "/plugin.json", "stale");
  auto a = p.install(current, current);
  ASSERT_EQ(a.status, 200) << a.json.dump();
  EXPECT_EQ(a.json["backupPath"], nullptr);
  // The last file written belongs to the template, so the marketplace was not rewritten.
  EXPECT_EQ(a.json["filesWritten"].back(), p.plugin_dir + "/skills/use/SKILL.md");
  EXPECT_EQ(slurp(p.plugin_dir + "/plugin.json"), R"({"name":"pelmar"})");
  EXPECT_TRUE(p.backups().empty());
  EXPECT_EQ(slurp(p.market), current);
}

TEST(AssistantPlugin, RefusesBadMarketplacesTemplatesAndLinksBeforeWritingAnything) {
  const std::string after = R"({"plugins":[)" + Plugin::entry() + "]}";
  // A null `before` means that the review found no file. An `expect` starting with "/" is the end
  // of a path below the home folder, which the loop completes.
  struct Case {
    const char* name;
    std::function<void(Plugin&)> setup;
    Json before;  // the text the author reviewed
    std::string after;
    std::string expect;
  } cases[] = {
      {"file changed since review", [](Plugin& p) { spit(p.market, R"({"plugins":[]})"); },
       R"({"plugins": []})", after,
       "marketplace.json changed since you reviewed the changes. Click Connect again to review the "
       "new version."},
      {"file deleted since review", [](Plugin&) {}, R"({"plugins":[]})", after,
       "marketplace.json changed since you reviewed the changes. Click Connect again to review the "
       "new version."},
      {"file appeared since review", [](Plugin& p) { spit(p.market, "{}"); }, nullptr, after,
       "marketplace.json changed since you reviewed the changes. Click Connect again to review the "
       "new version."},
      {"too large", [](Plugin& p) { spit(p.market, std::string(1048577, ' ')); }, nullptr, after,
       "Your marketplace.json is too large to update safely."},
      {"not UTF-8", [](Plugin& p) { spit(p.market, "{\"a\":\"\xff\"}"); }, nullptr, after,
       "Your marketplace.json could not be read as text."},
      {"a folder", [](Plugin& p) { fs::create_directories(p.market); }, nullptr, after,
       "Your marketplace.json is not a plain file; Pelmar left it alone."},
      {"template missing mcp.json",
       [](Plugin& p) { fs::remove(p.program + "/assistant-plugin/pelmar/mcp.json"); }, nullptr,
       after, "The bundled plugin is missing."},
      {"template with another command",
       [](Plugin& p) {
         // The command differs from the expected template only by ".exe", which is enough for the
         // bundled plug-in to count as damaged.
         spit(p.program + "/assistant-plugin/pelmar/mcp.json",
              R"({"mcpServers":{"pelmar":{"type":"stdio","command":"./server/pelmar-mcp.exe"}}})");
       },
       nullptr, after, "The bundled plugin is damaged."},
      {"plugins folder a link",
       [](Plugin& p) {
         // An empty folder that would receive the files if the link were followed. The loop checks
         // that it stays empty.
         fs::create_directories(p.root + "/elsewhere");
         fs::create_directories(p.home + "/.codex");
         fs::create_directory_symlink(p.root + "/elsewhere", p.home + "/.codex/plugins");
       },
       nullptr, after, "/.codex/plugins is a link; Pelmar will not write through it."},
      {"marketplace a link",
       [](Plugin& p) {
         fs::create_directories(p.market_dir);
         // The link leads nowhere. If it were followed it would look like a missing file and pass
         // as a first install, so the link itself must be seen.
         fs::create_symlink(p.root + "/nowhere.json", p.market);
       },
       nullptr, after, "Your marketplace.json is not a plain file; Pelmar left it alone."},
      {"marketplace folder a link",
       [](Plugin& p) {
         fs::create_directories(p.root + "/elsewhere");
         fs::create_directories(p.home + "/.agents");
         fs::create_directory_symlink(p.root + "/elsewhere", p.market_dir);
       },
       nullptr, after, "/.agents/plugins is a link; Pelmar will not write through it."},
      {"plug-in folder a link",
       [](Plugin& p) {
         fs::create_directories(p.root + "/elsewhere");
         fs::create_directories(p.home + "/.codex/plugins");
         fs::create_directory_symlink(p.root + "/elsewhere", p.plugin_dir);
       },
       nullptr, after, "/.codex/plugins/pelmar is a link; Pelmar will not write through it."},
      {"two pelmar entries", [](Plugin&) {}, nullptr,
       R"({"plugins":[)" + Plugin::entry() + "," + Plugin::entry() + "]}",
       "The new marketplace.json must list Pelmar exactly once."},
      {"no server", [](Plugin& p) { fs::remove(p.server_path()); }, nullptr, after,
       "This copy of Pelmar does not include the assistant connector."},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Plugin p;
    c.setup(p);
    auto a = p.install(c.before, c.after);
    std::string got = a.error();
    // The home folder has a random name, so sentences about links are completed here for each
    // fixture.
    if (c.expect.front() == '/') {
      EXPECT_EQ(got, p.home + c.expect);
    } else {
      EXPECT_EQ(got, c.expect);
    }
    // "plugin.json" comes from the template copy, so its absence shows that the refusal came
    // before copying began.
    EXPECT_FALSE(fs::exists(p.plugin_dir + "/plugin.json"));
    EXPECT_TRUE(!fs::exists(p.root + "/elsewhere") || fs::is_empty(p.root + "/elsewhere"));
    EXPECT_TRUE(p.backups().empty());
  }
  Plugin p;
  // Marketplace and template are both good here, so only the settings passed in can cause the
  // refusal.
  EXPECT_EQ(
      p.install(nullptr, after, R"({"mcpServers":{"pelmar":{"type":"stdio","command":"/bin/sh"}}})")
          .error(),
      "The plugin must run the installed Pelmar server over stdio.");
  // The plug-in commands follow the same window rule as the rest.
  EXPECT_EQ(p.call("assistant_openai_plugin_state", Json::object(), "preview").error(),
            "Assistant setup is available only in the main editor window.");
}

}  // namespace
