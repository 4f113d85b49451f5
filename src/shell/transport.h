// The values the command transport carries between the page and the host.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelmar::shell {

using Json = nlohmann::ordered_json;

// A call of a named command as the transport delivers it.
struct RawBody {
  std::vector<std::uint8_t> bytes;
  std::map<std::string, std::string> headers;  // names in lower case
};

struct InvokeCall {
  std::string command;
  std::string window;  // label of the calling window
  Json args = Json::object();
  std::optional<RawBody> raw;
  // Counts progress messages sent on the call's channels, so the page can wait for all of them
  // before it resolves the answer.
  std::shared_ptr<std::atomic<std::size_t>> progress_sent =
      std::make_shared<std::atomic<std::size_t>>(0);
};

// What goes back to the page for one request.
struct ShellReply {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};
ShellReply json_shell_reply(int status, const Json& value);

// Called exactly once, from any thread.
using Responder = std::function<void(ShellReply)>;
}  // namespace pelmar::shell
