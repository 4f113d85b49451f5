/*
 * Turns one MCP tools/call into a CallToolResult. call_tool checks the tool name and that the
 * arguments are an object, then runs the server's own tools directly; the other listed tools go to
 * the editor through the Relay, after with_file has swapped a filePath for the file's contents.
 * Refusals made here pass through tool_result, which writes both a text and a structured form, so
 * the caller gets a tool result and not a protocol error. The tables of tool kinds and file fields
 * are parsed once and shared by later calls.
 */
#include "tool_calls.h"

#include <map>

#include "projects.h"
#include "tool_list.h"

namespace pelmar::mcp {
namespace {

// Parsed on the first call and kept for the life of the process, so the returned reference stays
// valid.
const nlohmann::json& kinds() {
  static const nlohmann::json k = nlohmann::json::parse(tool_kinds_json());
  return k;
}

const nlohmann::json& file_fields() {
  static const nlohmann::json f = nlohmann::json::parse(file_fields_json());
  return f;
}

// Padded base64. Three bytes form one 24-bit number, cut into four 6-bit indexes into abc: the
// bytes 89 50 4E give 34, 21, 1 and 14, which is "iVBO". Empty input gives an empty string.
std::string base64(const std::string& bytes) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups of four characters: 11 bytes give (11 + 2) / 3 * 4 = 16.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts matter where char is signed: a byte such as 0x89 would be negative, and its sign
    // bits would push the first index past the end of the table.
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += {abc[v >> 18], abc[(v >> 12) & 63], abc[(v >> 6) & 63], abc[v & 63]};
  }
  // One byte left over gives two digits and "==", two bytes give three digits and "="; with none
  // left neither branch runs.
  if (i + 1 == bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += {abc[v >> 18], abc[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += {abc[v >> 18], abc[(v >> 12) & 63], abc[(v >> 6) & 63], '='};
  }
  return out;
}

nlohmann::json refusal(const std::string& error, const std::string& hint) {
  return {{"ok", false}, {"error", error}, {"hint", hint}};
}

// Replaces `filePath` by the file's contents in the field the tool takes them in.
std::expected<nlohmann::json, nlohmann::json> with_file(const std::string& tool,
                                                        nlohmann::json args, const ToolEnv& env) {
  // Without an entry in the field table the arguments pass unchanged, filePath included. The
  // contains test also guards the lookup below, since operator[] on a const json needs the key to
  // exist.
  if (!args.is_object() || !args.contains("filePath") || !file_fields().contains(tool)) return args;
  const auto& fields = file_fields()[tool];
  // Checked before the file is read, so a call that gives both costs no disk access.
  for (const auto& f : fields)
    if (args.contains(f.get<std::string>()))
      return std::unexpected(
          refusal("Pass either filePath or " + f.get<std::string>() + ", not both.",
                  "Try: remove one of them."));
  if (!args["filePath"].is_string())
    return std::unexpected(refusal("filePath must be text.", "Try: pass the file's full path."));
  auto bytes = read_argument_file(args["filePath"].get<std::string>(), env.projects.working_dir,
                                  env.file_folders);
  if (!bytes) return std::unexpected(failure_json(bytes.error()));
  args.erase("filePath");
  // A tool that lists base64 takes any bytes. The others get text, which must be UTF-8 because the
  // JSON library refuses to serialize other bytes by default.
  bool takes_base64 = std::find(fields.begin(), fields.end(), "base64") != fields.end();
  if (takes_base64) {
    args["base64"] = base64(*bytes);
  } else {
    if (!valid_utf8(*bytes))
      return std::unexpected(refusal("The file is not UTF-8 text.",
                                     "Try: save the file as UTF-8 text and pass it again."));
    args["text"] = std::move(*bytes);
  }
  return args;
}

nlohmann::json list_projects(Relay& relay, const ToolEnv& env, CallControl& control) {
  auto status = relay.status(control);
  auto listing = find_course_folders(env.projects.roots, relay.editor_pid());
  // A failed status does not fail the listing: open becomes null, so no project is marked open,
  // and the error's code goes out under "pelmar" instead of "connected".
  nlohmann::json open = status ? (*status)["project"] : nlohmann::json(nullptr);
  nlohmann::json projects = nlohmann::json::array();
  for (const auto& p : listing.projects)
    projects.push_back({{"name", p.name},
                        {"folder", p.folder},
                        {"courseFile", p.course_file},
                        {"modifiedAt", p.modified_at},
                        {"open", open.is_string() && open == p.folder},
                        {"inUse", p.in_use}});
  std::string summary = "Found " + std::to_string(projects.size()) + " course folder" +
                        (projects.size() == 1 ? "" : "s") +
                        (listing.truncated ? " (the list stops at the limit)" : "") + ".";
  nlohmann::json data{{"projects", projects},
                      {"roots", env.projects.roots.folders},
                      {"truncated", listing.truncated},
                      {"server", {{"name", "pelmar"}, {"version", env.build}}},
                      {"pelmar", status ? "connected" : status.error().code}};
  return {{"ok", true}, {"data", data}, {"summary", summary}};
}

}  // namespace

bool is_listed_tool(const std::string& name) { return kinds().contains(name); }

nlohmann::json tool_result(const nlohmann::json& result) {
  // An object without ok counts as a success, and so does a result that is not an object.
  bool failed = result.is_object() && result.value("ok", true) == false;
  std::string text;
  if (failed) {
    text = result.value("error", std::string("The tool call was refused.")) + "\n" +
           result.value("hint", std::string());
    if (result.contains("problems") && result["problems"].is_array())
      for (const auto& p : result["problems"])
        if (p.is_object())
          text += "\n- " + p.value("path", std::string()) + ": " +
                  p.value("message", std::string()) +
                  (p.contains("hint") ? " " + p.value("hint", std::string()) : "");
    if (result.contains("code")) text += "\n(code: " + result.value("code", std::string()) + ")";
  } else if (result.is_object() && result.contains("summary") && result["summary"].is_string()) {
    text = result["summary"].get<std::string>();
  }
  // The whole result follows the readable part, for clients that show only the text. Invalid UTF-8
  // is replaced here, where a plain dump() would throw.
  text += "\n\n" + result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  nlohmann::json out{{"content", {{{"type", "text"}, {"text", text}}}}};
  // structuredContent has to be an object in MCP, so a bare array or value is wrapped.
  out["structuredContent"] = result.is_object() ? result : nlohmann::json{{"result", result}};
  if (failed) out["isError"] = true;
  return out;
}

nlohmann::json failure_result(const Failure& failure) { return tool_result(failure_json(failure)); }

nlohmann::json call_tool(const std::string& name, const nlohmann::json& raw_args, Relay& relay,
                         const ToolEnv& env, CallControl& control) {
  // Must come first: the kinds() lookup further down relies on the name being a key of that table.
  if (!is_listed_tool(name))
    return tool_result(refusal("Unknown tool \"" + name + "\".",
                               "Try: call tools/list and use one of the tools it lists."));
  if (!raw_args.is_object())
    return tool_result(refusal("The arguments of " + name + " must be a JSON object.",
                               "Try: pass an object of arguments, {} when there are none."));
  if (name == "list_projects") return tool_result(list_projects(relay, env, control));
  if (name == "open_project") {
    auto r = open_project(raw_args, relay, env.projects, control);
    return r ? tool_result(*r) : failure_result(r.error());
  }
  if (name == "render_slide") return render_slide_tool(raw_args, relay, env.render, control);
  if (name == "accessibility_scan")
    return accessibility_scan_tool(raw_args, relay, env.render, control);
  if (name == "get_image_style_samples")
    return image_samples_tool(raw_args, relay, env.render, control);
  if (name == "play_slide") return play_slide_tool(raw_args, relay, env.render, control);
  // Reading the file comes before the relay call, so a refused path sends nothing to the editor.
  auto args = with_file(name, raw_args, env);
  if (!args) return tool_result(args.error());
  // save_project and open_preview are app requests the editor window answers itself.
  bool write = kinds()[name] == "write";
  auto r = relay.call(name, *args, write, control);
  return r ? tool_result(*r) : failure_result(r.error());
}

}  // namespace pelmar::mcp
