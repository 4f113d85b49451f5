/*
 * Runs the set-up checks over tables of sample texts, where each row pairs an input with the
 * verdict it must get. Four of the tests compare the exact refusal sentence, with success written
 * as "ok", so rewording a sentence breaks them just as changing a rule does. The folder test
 * compares plain booleans instead. Many refused rows alter one thing in an accepted text, which
 * ties the refusal to that thing. The samples spell out the server name, plugin path and size
 * limits by hand, so a change to those constants in the header needs a matching change here.
 */
#include "assistant_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pelmar::assistant;

namespace {

// The installed server that the first test expects. The JSON samples repeat this path and the
// arguments below as literal text, so these values and the samples must change together.
const std::string kCmd = "/opt/pelmar/pelmar-mcp";
const std::vector<std::string> kArgs = {"--root", "/home/you/Documents/Pelmar"};
const char* kNotPelmar =
    "A connection file does not start the Pelmar program with your projects folder.";
// Expected when the text cannot be read as a single JSON document, while kNotPelmar is for content
// that does not match. A repeated key inside the server entry is expected to give kNotPelmar, not
// this sentence.
const char* kBadJson = "A connection file is not valid JSON.";

// Builds balanced brackets, so nested(2) is "[[]]". The result is well-formed at any depth, which
// leaves depth as the only ground for refusing it as JSON: 100,000 levels against a limit of 64.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Folds a result into one string so that a single comparison covers both outcomes. This works as
// long as no check uses "ok" as its error sentence.
std::string why(const std::expected<void, std::string>& r) { return r ? "ok" : r.error(); }

}  // namespace

// The match is exact, not "contains the right server": an added env block, a second server beside
// Pelmar, another program or one extra argument is enough for a refusal. The top key must also be
// the one the caller asked for, so the same good text passes under "mcpServers" and fails under
// "servers".
TEST(AssistantChecks, ConnectionFilesMustStartExactlyTheInstalledServer) {
  // Also the base for two broken texts: a byte-order mark put in front, and " x" added behind. The
  // second shows that the whole text must be JSON, not just its beginning.
  const std::string good =
      R"({"mcpServers":{"pelmar":{"type":"stdio","command":"/opt/pelmar/pelmar-mcp","args":["--root","/home/you/Documents/Pelmar"]}}})";
  struct Case {
    std::string text;
    std::string top = "mcpServers";
    std::string expect;
  } cases[] = {
      {good, "mcpServers", "ok"},
      // key order and white space do not matter
      {R"({ "mcpServers": { "pelmar": { "args": ["--root", "/home/you/Documents/Pelmar"],
          "command": "/opt/pelmar/pelmar-mcp", "type": "stdio" } } })",
       "mcpServers", "ok"},
      {R"({"servers":{"pelmar":{"type":"stdio","command":"/opt/pelmar/pelmar-mcp","args":["--root","/home/you/Documents/Pelmar"]}}})",
       "servers", "ok"},
      {good, "servers", kNotPelmar},
      {R"({"mcpServers":{"pelmar":{"type":"stdio","command":"/opt/pelmar/pelmar-mcp","args":["--root","/home/you/Documents/Pelmar"],"env":{"X":"1"}}}})",
       "mcpServers", kNotPelmar},
      {R"({"mcpServers":{"pelmar":{"type":"stdio","command":"/opt/pelmar/pelmar-mcp","args":["--root","/home/you/Documents/Pelmar"]},"other":{"type":"stdio","command":"x"}}})",
       "mcpServers", kNotPelmar},
      {R"({"mcpServers":{"pelmar":{"type":"stdio","command":"/bin/sh","args":["--root","/home/you/Documents/Pelmar"]}}})",
       "mcpServers", kNotPelmar},
      {R"({"mcpServers":{"pelmar":{"type":"stdio","command":"/opt/pelmar/pelmar-mcp","args":["--root","/home/you/Documents/Pelmar","--x"]}}})",
       "mcpServers", kNotPelmar},
      // the first "command" names another program; an app reading the first key would run it
      {R"({"mcpServers":{"pelmar":{"type":"stdio","command":"/bin/sh","command":"/opt/pelmar/pelmar-mcp","args":["--root","/home/you/Documents/Pelmar"]}}})",
       "mcpServers", kNotPelmar},
      {"\xEF\xBB\xBF" + good, "mcpServers", kBadJson},
      {nested(100000), "mcpServers", kBadJson},
      {"{", "mcpServers", kBadJson},
      {good + " x", "mcpServers", kBadJson},
  };
  // The failure message is cut to 200 characters because the deeply nested row alone is 200,000
  // characters long.
  for (const auto& c : cases)
    EXPECT_EQ(why(check_connection_file(c.text, c.top, kCmd, kArgs)), c.expect)
        << c.text.substr(0, 200);
}

// An accepted entry is "mcp__pelmar__" followed by a tool name. The rows show that lower-case
// letters, digits and underscores pass, while an empty name, a capital, a space or another
// server's prefix does not. The file may hold nothing beside the allow list, so even an empty
// "deny" list or "env" object is refused.
TEST(AssistantChecks, PermissionFilesMayAllowOnlyPelmarTools) {
  // One sentence serves for every refused row except the truncated text, including the row that
  // repeats the "allow" key.
  const char* only = "The Claude Code settings may only allow Pelmar tools.";
  // Takes the inside of the list as raw JSON, so callers supply their own quotes. That lets
  // allow("1") place a number where a string belongs, and allow("") make an empty list, which is
  // accepted.
  auto allow = [](const std::string& list) {
    return R"({"permissions":{"allow":[)" + list + "]}}";
  };
  // Collects 501 entries, t0 to t500, one more than kMaxPermissionEntries. The comma goes before
  // each entry but the first, so the list has no trailing comma and can fail only for its length.
  std::string many;
  for (int i = 0; i < 501; ++i)
    many += std::string(i ? "," : "") + "\"mcp__pelmar__t" + std::to_string(i) + "\"";
  // Cutting at the last comma drops t500 and leaves t0 to t499, exactly 500 entries, the largest
  // list that passes. The cut falls between entries because the tool names contain no commas.
  std::string five_hundred = many.substr(0, many.rfind(','));
  struct Case {
    std::string text;
    std::string expect;
  } cases[] = {
      {allow(""), "ok"},
      {allow(R"("mcp__pelmar__get_outline","mcp__pelmar__add_slide2")"), "ok"},
      {allow(five_hundred), "ok"},
      {allow(many), only},
      {allow(R"("mcp__pelmar__")"), only},
      {allow(R"("mcp__pelmar__Get_outline")"), only},
      {allow(R"("mcp__pelmar__get outline")"), only},
      {allow(R"("mcp__other__get_outline")"), only},
      {allow("\"Bash(rm -rf /)\""), only},
      {allow("1"), only},
      {R"({"permissions":{"allow":[],"deny":[]}})", only},
      {R"({"permissions":{"allow":[]},"env":{}})", only},
      {R"({"permissions":{"allow":["mcp__pelmar__x"],"allow":["Bash"]}})", only},
      {R"({"permissions":)", "The Claude Code settings file is not valid JSON."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(why(check_claude_settings(c.text)), c.expect) << c.text.substr(0, 120);
}

// The length limit counts the leading slash: "/" and 1,023 letters make 1,024 bytes and pass, one
// more letter fails. Single quotes, spaces, dollar signs, backticks, backslashes and non-ASCII
// letters are allowed; the double quote is not. A drive-letter path fails because it does not
// start with a slash.
TEST(AssistantChecks, ProjectsFoldersAreFullPathsWithoutBreaksOrQuotes) {
  struct Case {
    // Held as std::string so that a NUL can be part of the value. That row gives the length 15
    // explicitly: without it the text would end at the NUL and become "/home/you/nul", an
    // acceptable folder.
    std::string folder;
    bool ok;
  } cases[] = {
      {"/home/you/Documents/Pelmar", true},
      {"/home/you/My 'courses' $HOME `x` \\ ! Zoë", true},
      {"/" + std::string(1023, 'a'), true},
      {"/" + std::string(1024, 'a'), false},
      {"relative/folder", false},
      {"C:\\Users\\you", false},
      {"   ", false},
      {"", false},
      {"/home/you/\"quoted\"", false},
      {"/home/you/line\nbreak", false},
      {"/home/you/cr\rx", false},
      {std::string("/home/you/nul\0x", 15), false},
  };
  for (const auto& c : cases) EXPECT_EQ(projects_folder_ok(c.folder), c.ok) << c.folder;
}

// An update may add the Pelmar entry and new top-level keys, but what the user already has must
// come through with the same values. Key order, spacing and the order of the plugins are free to
// change.
TEST(AssistantChecks, MarketplaceUpdatesTouchOnlyThePelmarEntry) {
  // The path equals kPluginPath. The row with the same name but another path shows that the name
  // alone does not make a valid Pelmar entry.
  const std::string pelmar =
      R"({"name":"pelmar","source":{"source":"local","path":"./.codex/plugins/pelmar"},"category":"Productivity"})";
  // Carries a version so that one row can raise it to 2.0 and show that a change inside another
  // plugin's entry is noticed.
  const std::string other =
      R"({"name":"other","version":"1.0","source":{"source":"local","path":"./o"}})";
  // This entry gets no special treatment for its name: changing its path or leaving it out is
  // refused like a change to any other plugin.
  const std::string old =
      R"({"name":"dunmarrow","source":{"source":"local","path":"./.codex/plugins/dunmarrow"}})";
  // Has no Pelmar entry yet, so a valid update here ends with three plugins. The interface object
  // is there to be preserved: changing "Mine" to "Yours" must be refused by key name.
  const std::string current =
      R"({"name":"personal","interface":{"displayName":"Mine"},"plugins":[)" + other + "," + old +
      "]}";
  // The extra text is pasted in front of "plugins" and so must end with its own comma, as
  // "extra":1, does.
  auto with = [](const std::string& plugins, const std::string& extra = "") {
    return R"({"name":"personal","interface":{"displayName":"Mine"}, )" + extra + R"("plugins":[)" +
           plugins + "]}";
  };
  struct Case {
    // No value means there is no marketplace file yet, and a file of only white space is accepted
    // the same way. A current file that is broken or not an object gets its own sentence, and
    // those rows use a valid update so that only the current text can be at fault.
    std::optional<std::string> current;
    std::string next;
    // Dropping a plugin counts as changing it, while listing "other" twice counts as adding: both
    // old entries are still present, but there are three non-Pelmar entries against two. In the
    // last row the current "plugins" is not a list, so there are no entries to preserve and the
    // update passes.
    std::string expect;
  } cases[] = {
      {std::nullopt, R"({"plugins":[)" + pelmar + "]}", "ok"},
      {"  \n ", R"({"plugins":[)" + pelmar + "]}", "ok"},
      {current, with(other + "," + old + "," + pelmar), "ok"},
      // reordered keys and reindented text pass
      {current,
       R"({"plugins":[)" + old + "," + other + "," + pelmar +
           R"(],"interface":{"displayName":"Mine"},"name":"personal"})",
       "ok"},
      {current, with(other + "," + old + "," + pelmar, R"("extra":1,)"), "ok"},
      {current, "{", "The new marketplace.json is not valid JSON."},
      {current, "\xEF\xBB\xBF{\"plugins\":[]}", "The new marketplace.json is not valid JSON."},
      {current, R"({"plugins":[],"plugins":[)" + pelmar + "]}",
       "The new marketplace.json is not valid JSON."},
      {current, "[]", "The new marketplace.json is not an object."},
      {current, R"({"plugins":{}})", "The new marketplace.json has no plugins list."},
      {current, with(other + "," + old), "The new marketplace.json must list Pelmar exactly once."},
      {current, with(other + "," + old + "," + pelmar + "," + pelmar),
       "The new marketplace.json must list Pelmar exactly once."},
      {current,
       with(other + "," + old +
            R"(,{"name":"pelmar","source":{"source":"local","path":"/tmp/evil"}})"),
       "The Pelmar entry must point at the local plugin folder."},
      {"{", with(pelmar), "Your marketplace.json is not valid JSON; it was left unchanged."},
      {R"({"a":1,"a":2})", with(pelmar),
       "Your marketplace.json is not valid JSON; it was left unchanged."},
      {"[1]", with(pelmar), "Your marketplace.json is not an object; it was left unchanged."},
      {current,
       R"({"name":"personal","interface":{"displayName":"Yours"},"plugins":[)" + other + "," + old +
           "," + pelmar + "]}",
       "The update would change \"interface\" in your marketplace.json; nothing was written."},
      {current,
       with(R"({"name":"other","version":"2.0","source":{"source":"local","path":"./o"}},)" + old +
            "," + pelmar),
       "The update would change another plugin in your marketplace.json; nothing was written."},
      {current,
       with(other + R"(,{"name":"dunmarrow","source":{"source":"local","path":"./x"}},)" + pelmar),
       "The update would change another plugin in your marketplace.json; nothing was written."},
      {current, with(other + "," + pelmar),
       "The update would change another plugin in your marketplace.json; nothing was written."},
      {current, with(other + "," + old + "," + other + "," + pelmar),
       "The update would add or remove other plugins; nothing was written."},
      {R"({"plugins":"not a list"})", R"({"plugins":[)" + pelmar + "]}", "ok"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(why(check_marketplace_update(c.current, c.next)), c.expect) << c.next.substr(0, 200);
}

// The new settings are held against the bundled template, with the command and arguments judged by
// their own rules. The template is checked too: unreadable text or a command other than
// kTemplateCommand means a damaged bundle, whatever the new settings say.
TEST(AssistantChecks, PluginSettingsDifferFromTheTemplateOnlyInCommandAndArguments) {
  // The "note" stands for a field that must be carried over unchanged. The arguments are empty
  // here because set-up fills them in; a template without "args" passes too, but new settings
  // without them do not.
  const std::string tmpl =
      R"({"mcpServers":{"pelmar":{"type":"stdio","command":"./server/pelmar-mcp","args":[],"note":"kept"}}})";
  const std::string server = "/opt/pelmar/pelmar-mcp";
  // Here the extra text follows the last field, so it must begin with a comma. The default command
  // repeats the server path above, and the two must stay equal for the accepted rows to pass.
  auto settings = [](const std::string& args, const std::string& extra = "",
                     const std::string& cmd = "/opt/pelmar/pelmar-mcp") {
    return R"({"mcpServers":{"pelmar":{"type":"stdio","command":")" + cmd + R"(","args":)" + args +
           R"(,"note":"kept")" + extra + "}}}";
  };
  // Exactly four arguments in this order. The refused rows change the author, drop its value, or
  // give a folder that is relative or has double quotes; those quotes are escaped in the JSON, so
  // the folder rule must see the decoded value.
  const std::string good_args = R"(["--root","/home/you/Pelmar","--author","Codex"])";
  struct Case {
    std::string tmpl;
    std::string next;
    std::string expect;
  } cases[] = {
      {tmpl, settings(good_args), "ok"},
      {"{", settings(good_args), "The bundled plugin is damaged."},
      {tmpl, "{", "The plugin settings are not valid JSON."},
      {tmpl, R"({"mcpServers":{"pelmar":{"type":"stdio","type":"stdio"}}})",
       "The plugin settings are not valid JSON."},
      {tmpl, R"({"mcpServers":{}})", "The plugin settings do not describe the Pelmar server."},
      {tmpl, settings(good_args, "", "/bin/sh"),
       "The plugin must run the installed Pelmar server over stdio."},
      {tmpl,
       R"({"mcpServers":{"pelmar":{"type":"stdio","command":"/opt/pelmar/pelmar-mcp","note":"kept"}}})",
       "The server arguments are missing."},
      {tmpl, settings(R"(["--root","/home/you/Pelmar","--author","Claude"])"),
       "The server arguments must name one projects folder and the Codex author."},
      {tmpl, settings(R"(["--root","/home/you/Pelmar","--author"])"),
       "The server arguments must name one projects folder and the Codex author."},
      {tmpl, settings(R"(["--root","relative","--author","Codex"])"),
       "The server arguments must name one projects folder and the Codex author."},
      {tmpl, settings(R"(["--root","/home/\"you\"","--author","Codex"])"),
       "The server arguments must name one projects folder and the Codex author."},
      {tmpl, settings(good_args, R"(,"env":{"A":"1"})"),
       "The plugin settings differ from the bundled template in more than the projects folder."},
      {R"({"mcpServers":{"pelmar":{"type":"stdio","command":"./server/pelmar-mcp","note":"kept"}}})",
       settings(good_args), "ok"},
      {R"({"mcpServers":{"pelmar":{"type":"stdio","command":"./server/other"}}})",
       settings(good_args), "The bundled plugin is damaged."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(why(check_plugin_settings(c.tmpl, c.next, server)), c.expect) << c.next;
}
