// libFuzzer target: one ipc request (method, headers, body) through the transport decoder and,
// when it passes, the argument checks of a table of representative commands.
#include <cstddef>
#include <cstdint>
#include <string>

#include "command_args.h"
#include "shell/ipc.h"

namespace {

// Builds a request from the fuzz input, decodes it against a fixed token and origin, and runs the
// argument check of the table row named like the decoded command. A command without a row ends
// after the decode. Results are discarded, so only crashes and sanitizer reports count as
// findings.
struct Spec {
  const char* name;
  bool raw;
  std::vector<pelmar::ArgSpec> args;
};
const Spec kSpecs[] = {
    {"create_course_folder", false, {pelmar::arg_text("chosenPath")}},
    {"extract_archive",
     false,
     {pelmar::arg_text("requestId"), pelmar::arg_text("src"), pelmar::arg_text("dest"),
      pelmar::arg_object("limits").optional(), pelmar::arg_channel("onProgress").optional()}},
    {"agent_set_applying", false, {pelmar::arg_uint("generation"), pelmar::arg_bool("applying")}},
    {"assistant_write_workspace",
     false,
     {pelmar::arg_text("projectsFolder"), pelmar::arg_text("fingerprint"),
      pelmar::arg_array("files")}},
    {"kvw_upload", true, {}},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Layout: byte 0 picks method and content type, then "name\n", "header: value\n"..., "\n", body.
  if (size < 1) return 0;
  std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  pelmar::shell::HttpRequest r;
  // A first byte of 7 gives POST, the origin and token the decoder is called with, and JSON; 15
  // changes only the content type to octet-stream.
  r.method = (data[0] & 1) ? "POST" : "GET";
  r.headers["origin"] = (data[0] & 2) ? "pelmar://localhost" : "null";
  r.headers["x-pelmar-token"] = (data[0] & 4) ? "token" : "nope";
  r.headers["content-type"] = (data[0] & 8) ? "application/octet-stream" : "application/json";
  // With no newline the whole input becomes the path, and headers and body stay empty.
  std::size_t nl = input.find('\n');
  r.path = "/" + input.substr(0, nl);
  std::size_t pos = nl == std::string::npos ? input.size() : nl + 1;
  while (pos < input.size()) {
    std::size_t end = input.find('\n', pos);
    // An empty line ends the headers: in "a\nb: c\n\nxyz" the scan stops at index 7 and the body
    // starts at 8. An unterminated last line is dropped, leaving an empty body.
    if (end == std::string::npos || end == pos) {
      pos = end == std::string::npos ? input.size() : end + 1;
      break;
    }
    std::string line = input.substr(pos, end - pos);
    auto colon = line.find(':');
    // Input headers come after the defaults, so they can replace the origin, token or content
    // type.
    if (colon != std::string::npos) r.headers[line.substr(0, colon)] = line.substr(colon + 1);
    pos = end + 1;
  }
  r.body = input.substr(std::min(pos, input.size()));
  auto decoded = pelmar::shell::decode_ipc_request(r, "token", "pelmar://localhost");
  if (!decoded) return 0;
  pelmar::shell::InvokeCall call;
  call.command = decoded->command;
  call.args = decoded->args;
  call.raw = decoded->raw;
  for (const auto& spec : kSpecs) {
    if (call.command == spec.name)
      (void)pelmar::decode_arguments(spec.name, spec.raw, spec.args, call);
  }
  return 0;
}
