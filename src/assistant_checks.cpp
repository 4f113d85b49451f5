/*
 * Judges the JSON texts that let assistant programs start the Pelmar server: connection files,
 * Claude Code settings, marketplace lists and plugin settings. The texts come in as arguments and
 * nothing here touches the disk; a refusal is a sentence to show. Every file check begins with
 * read_checked_json, which refuses a byte order mark, repeated keys and too deep nesting, and then
 * accepts only a narrow shape. For connection and plugin files the whole document is compared, so
 * one extra key is enough to fail.
 */
#include "assistant_checks.h"

#include <algorithm>
#include <cctype>

#include "json_depth.h"

namespace pelmar::assistant {

using Json = nlohmann::json;

namespace {

// An empty text counts as blank, so an empty marketplace.json is treated like a missing one.
bool blank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); });
}

bool has_path_breaker(std::string_view s, bool quote_too) {
  for (char c : s) {
    if (c == '\0' || c == '\n' || c == '\r' || (quote_too && c == '"')) return true;
  }
  return false;
}

// The element is the Pelmar entry: an object whose "name" is the text "pelmar".
bool is_pelmar_entry(const Json& e) {
  if (!e.is_object()) return false;
  auto name = e.find("name");
  return name != e.end() && name->is_string() && *name == kServerName;
}

// The pointer leads into v and lasts only while v does. The entry may be of any JSON type, so
// callers test is_object themselves.
const Json* server_entry(const Json& v) {
  if (!v.is_object()) return nullptr;
  auto servers = v.find("mcpServers");
  if (servers == v.end() || !servers->is_object()) return nullptr;
  auto entry = servers->find(kServerName);
  return entry == servers->end() ? nullptr : &*entry;
}

// Other characters in the suffix fail, so a wildcard such as mcp__pelmar__* is not accepted.
bool tool_suffix_ok(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return std::isdigit(c) || (c >= 'a' && c <= 'z') || c == '_';
  });
}

}  // namespace

std::optional<Json> read_checked_json(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  auto v = read_json(text, {.max_depth = kMaxCheckedJsonDepth, .refuse_repeated_keys = true});
  if (!v) return std::nullopt;
  return std::move(*v);
}

bool projects_folder_ok(std::string_view folder) {
  // blank also covers the empty text, on which front() could not be called.
  return folder.size() <= kMaxProjectsFolderBytes && !blank(folder) &&
         !has_path_breaker(folder, true) && folder.front() == '/';
}

std::string projects_folder_sentence() {
  return std::string("The ") + "projects folder" +
         " must be a full folder path without line breaks or quotation marks.";
}

std::expected<void, std::string> check_connection_file(std::string_view text,
                                                       const std::string& top_key,
                                                       const std::string& command,
                                                       const std::vector<std::string>& args) {
  auto v = read_checked_json(text);
  // A repeated key reads as a different program to some apps, so it is a wrong file, not bad JSON.
  if (!v) {
    // The looser read tells two failures apart: a repeated key reads here and goes on to the
    // second sentence, while broken text or too deep nesting fails again.
    auto loose = read_json(text, {.max_depth = kMaxCheckedJsonDepth});
    if (!loose || text.starts_with("\xEF\xBB\xBF"))
      return std::unexpected(std::string("A connection file is not valid JSON."));
  }
  Json expected = Json::object();
  expected[top_key][kServerName] = {{"type", "stdio"}, {"command", command}, {"args", args}};
  // Key order does not matter, since JSON objects compare by key and value, but the order of args
  // does.
  if (!v || *v != expected)
    return std::unexpected(std::string(
        "A connection file does not start the Pelmar program with your projects folder."));
  return {};
}

std::expected<void, std::string> check_claude_settings(std::string_view text) {
  const std::string only_pelmar = "The Claude Code settings may only allow Pelmar tools.";
  auto v = read_checked_json(text);
  if (!v) {
    auto loose = read_json(text, {.max_depth = kMaxCheckedJsonDepth});
    if (!loose || text.starts_with("\xEF\xBB\xBF"))
      return std::unexpected(std::string("The Claude Code settings file is not valid JSON."));
    return std::unexpected(only_pelmar);
  }
  // A size of one keeps out any other top-level setting.
  if (!v->is_object() || v->size() != 1 || !v->contains("permissions"))
    return std::unexpected(only_pelmar);
  const Json& perms = (*v)["permissions"];
  if (!perms.is_object() || perms.size() != 1 || !perms.contains("allow"))
    return std::unexpected(only_pelmar);
  const Json& allow = perms["allow"];
  // An empty list passes: it allows nothing.
  if (!allow.is_array() || allow.size() > kMaxPermissionEntries)
    return std::unexpected(only_pelmar);
  const std::string prefix = std::string("mcp__") + kServerName + "__";
  for (const Json& e : allow) {
    if (!e.is_string()) return std::unexpected(only_pelmar);
    // get_ref throws on another type, so the is_string test must stay ahead of it.
    const std::string& s = e.get_ref<const std::string&>();
    // mcp__pelmar__read_page leaves read_page and passes; the bare prefix leaves nothing and
    // fails.
    if (!s.starts_with(prefix) || !tool_suffix_ok(std::string_view(s).substr(prefix.size())))
      return std::unexpected(only_pelmar);
  }
  return {};
}

std::expected<void, std::string> check_marketplace_update(const std::optional<std::string>& current,
                                                          std::string_view next) {
  auto fail = [](const char* s) { return std::unexpected(std::string(s)); };
  auto after = read_checked_json(next);
  if (!after) return fail("The new marketplace.json is not valid JSON.");
  if (!after->is_object()) return fail("The new marketplace.json is not an object.");
  auto plugins = after->find("plugins");
  if (plugins == after->end() || !plugins->is_array())
    return fail("The new marketplace.json has no plugins list.");
  const Json* entry = nullptr;
  std::size_t named = 0;
  // The loop goes on after a match so that a duplicate is counted; entry is used only when named
  // is 1, and so is not null.
  for (const Json& e : *plugins) {
    if (is_pelmar_entry(e)) {
      ++named;
      entry = &e;
    }
  }
  if (named != 1) return fail("The new marketplace.json must list Pelmar exactly once.");
  const Json* source = entry->contains("source") ? &(*entry)["source"] : nullptr;
  // value() throws on anything but an object, hence the test before it; a missing key gives null,
  // which equals neither text.
  if (!source || !source->is_object() || source->value("source", Json()) != "local" ||
      source->value("path", Json()) != kPluginPath)
    return fail("The Pelmar entry must point at the local plugin folder.");
  // With no old content there is nothing to preserve.
  if (!current || blank(*current)) return {};

  auto before = read_checked_json(*current);
  if (!before) return fail("Your marketplace.json is not valid JSON; it was left unchanged.");
  if (!before->is_object())
    return fail("Your marketplace.json is not an object; it was left unchanged.");
  // Only the old file's top-level keys are looked up, so the new one may add keys but not drop or
  // alter one, plugins aside.
  for (const auto& [key, value] : before->items()) {
    if (key == "plugins") continue;
    auto it = after->find(key);
    if (it == after->end() || *it != value)
      return std::unexpected("The update would change \"" + key +
                             "\" in your marketplace.json; nothing was written.");
  }
  const Json empty = Json::array();
  auto old_list = before->find("plugins");
  const Json& old_plugins = old_list != before->end() && old_list->is_array() ? *old_list : empty;
  std::size_t others = 0;
  // Each other plugin must reappear unchanged, though its position may differ.
  for (const Json& e : old_plugins) {
    if (is_pelmar_entry(e)) continue;
    ++others;
    if (std::find(plugins->begin(), plugins->end(), e) == plugins->end())
      return fail(
          "The update would change another plugin in your marketplace.json; nothing was written.");
  }
  // The minus one is the Pelmar entry, known by now to be present exactly once. An old list of A,
  // B and Pelmar gives others = 2; a new list of four leaves 3 and fails.
  if (others != plugins->size() - 1)
    return fail("The update would add or remove other plugins; nothing was written.");
  return {};
}

std::expected<void, std::string> check_plugin_settings(std::string_view template_text,
                                                       std::string_view next,
                                                       const std::string& server_path) {
  auto fail = [](const char* s) { return std::unexpected(std::string(s)); };
  const char* damaged = "The bundled plugin is damaged.";
  auto tmpl = read_checked_json(template_text);
  if (!tmpl) return fail(damaged);
  auto value = read_checked_json(next);
  if (!value) return fail("The plugin settings are not valid JSON.");
  const Json* entry = server_entry(*value);
  if (!entry || !entry->is_object())
    return fail("The plugin settings do not describe the Pelmar server.");
  if (entry->value("type", Json()) != "stdio" || entry->value("command", Json()) != server_path)
    return fail("The plugin must run the installed Pelmar server over stdio.");
  auto args = entry->find("args");
  if (args == entry->end() || !args->is_array()) return fail("The server arguments are missing.");
  const Json& a = *args;
  // The size test comes first because reading a const array past its end is undefined.
  bool args_ok = a.size() == 4 && a[0] == "--root" && a[1].is_string() && a[2] == "--author" &&
                 a[3] == "Codex";
  if (args_ok) args_ok = projects_folder_ok(a[1].get_ref<const std::string&>());
  if (!args_ok)
    return fail("The server arguments must name one projects folder and the Codex author.");
  const Json* tmpl_entry = server_entry(*tmpl);
  if (!tmpl_entry || !tmpl_entry->is_object() ||
      tmpl_entry->value("command", Json()) != kTemplateCommand)
    return fail(damaged);
  // This works by undoing the permitted changes: command and args go back to the template's
  // values, and then the whole documents must match. An added env key would remain and fail.
  Json restored = *value;
  // server_entry found both keys above, so [] inserts nothing here.
  Json& r = restored["mcpServers"][kServerName];
  r["command"] = kTemplateCommand;
  // A template without "args" is compared without them, or no settings could ever match it.
  if (tmpl_entry->contains("args"))
    r["args"] = (*tmpl_entry)["args"];
  else
    r.erase("args");
  if (restored != *tmpl)
    return fail(
        "The plugin settings differ from the bundled template in more than the projects folder.");
  return {};
}

}  // namespace pelmar::assistant
