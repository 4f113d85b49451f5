/*
 * Serves JSON-RPC messages, one per line, with two threads. The reading thread splits the input
 * into lines and answers everything except tool calls, which it queues; the worker takes them one
 * at a time, so a cancellation can be read while a call runs. queue_mutex_ guards the queue, the
 * running call, the stop flag and the relay pointer, and out_mutex_ keeps output lines whole.
 * initialize must come before any tool call, because it creates the relay the worker uses.
 */
#include "mcp_server.h"

#include <unistd.h>

#include <cerrno>

#include "client_name.h"
#include "json_depth.h"
#include "tool_list.h"

namespace pelmar::mcp {
namespace {

constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kResourceNotFound = -32002;
constexpr const char* kGuideUri = "pelmar://guide";

// Also used for progress tokens. Null is not accepted, so a request with "id": null is an error,
// not a notification.
bool valid_id(const nlohmann::json& id) { return id.is_string() || id.is_number(); }

}  // namespace

// Newest first: the versions the pinned SDK client offers.
const char* const kProtocolVersions[] = {"2025-11-25", "2025-06-18", "2025-03-26",
                                         "2024-11-05", "2024-10-07", nullptr};

// The worker starts during construction, so the members it uses must be declared before worker_ in
// the class.
McpServer::McpServer(ServerConfig config, int out_fd)
    : config_(std::move(config)), out_fd_(out_fd), worker_([this] { worker(); }) {}

McpServer::~McpServer() { stop_worker(); }

void McpServer::send(const nlohmann::json& message) {
  // Without indentation dump gives a single line, as line feeds inside strings are escaped.
  // Invalid UTF-8 is replaced, where the default handler would throw.
  std::string line = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  // Held until the whole line is out, since the reading thread and the worker both send and a
  // write may be partial.
  std::lock_guard lock(out_mutex_);
  std::size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(out_fd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the client went away; end of input follows
    done += static_cast<std::size_t>(n);
  }
}

void McpServer::reply(const nlohmann::json& id, nlohmann::json result) {
  send({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

void McpServer::error(const nlohmann::json& id, int code, const std::string& message) {
  send({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

void McpServer::refuse_long_line() {
  // The id is null because the line was dropped before it could be parsed.
  error(nullptr, kInvalidRequest, "The message is over the 32 MiB line limit and was discarded.");
}

void McpServer::handle_line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.find_first_not_of(" \t") == std::string_view::npos) return;
  auto parsed = read_json(line);
  if (!parsed) {
    error(nullptr, kParseError, "The message is not valid JSON in UTF-8.");
    return;
  }
  if (parsed->is_array()) {
    error(nullptr, kInvalidRequest, "Batches are not supported: send one message per line.");
    return;
  }
  handle(*parsed);
}

void McpServer::handle(const nlohmann::json& m) {
  bool has_id = m.is_object() && m.contains("id");
  // Errors carry the request's id if it is usable, otherwise null.
  nlohmann::json id = has_id && valid_id(m["id"]) ? m["id"] : nlohmann::json(nullptr);
  if (!m.is_object() || m.value("jsonrpc", std::string()) != "2.0" ||
      (has_id && !valid_id(m["id"]))) {
    error(id, kInvalidRequest, "Not a JSON-RPC 2.0 message with a string or number id.");
    return;
  }
  if (!m.contains("method")) return;  // a response to us; the server sends no requests
  if (!m["method"].is_string()) {
    if (has_id) error(id, kInvalidRequest, "The method must be text.");
    return;
  }
  const auto method = m["method"].get<std::string>();
  nlohmann::json params = m.contains("params") ? m["params"] : nlohmann::json::object();
  if (!params.is_object()) {
    if (has_id) error(id, kInvalidParams, "params must be an object.");
    return;
  }
  // Notifications are never answered, so unknown ones are ignored without an error.
  if (!has_id) {  // notifications
    if (method == "notifications/cancelled") cancel(params);
    return;
  }
  if (method == "initialize") return initialize(id, params);
  if (method == "ping") return reply(id, nlohmann::json::object());
  // Only initialize and ping are served before this point. The check also ensures that the worker
  // never gets a queued call without a relay.
  if (!initialized_) return error(id, kInvalidRequest, "Send initialize first.");
  if (method == "tools/list") {
    static const nlohmann::json tools = nlohmann::json::parse(tool_list_json());
    return reply(id, {{"tools", tools}});
  }
  if (method == "tools/call") return enqueue_call(id, params);
  if (method == "resources/list")
    return reply(id, {{"resources",
                       {{{"uri", kGuideUri},
                         {"name", "guide"},
                         {"title", "Pelmar Agent Guide"},
                         {"description", "How to work on Pelmar courses with these tools."},
                         {"mimeType", "text/markdown"}}}}});
  if (method == "resources/templates/list")
    return reply(id, {{"resourceTemplates", nlohmann::json::array()}});
  if (method == "resources/read") {
    if (params.value("uri", std::string()) != kGuideUri)
      return error(id, kResourceNotFound, "Unknown resource: the server offers pelmar://guide.");
    return reply(id, {{"contents",
                       {{{"uri", kGuideUri},
                         {"mimeType", "text/markdown"},
                         {"text", agent_guide_markdown()}}}}});
  }
  error(id, kMethodNotFound, "Unknown method \"" + method + "\".");
}

void McpServer::initialize(const nlohmann::json& id, const nlohmann::json& params) {
  if (initialized_) return error(id, kInvalidRequest, "The server is already initialized.");
  std::string asked = params.value("protocolVersion", std::string());
  std::string version = kProtocolVersions[0];
  // A version from the list is echoed and anything else gets the newest: "2025-03-26" is returned
  // as asked, an unknown one becomes "2025-11-25".
  for (auto* v = kProtocolVersions; *v; ++v)
    if (asked == *v) version = *v;
  if (params.contains("clientInfo") && params["clientInfo"].is_object() &&
      params["clientInfo"].contains("name") && params["clientInfo"]["name"].is_string())
    client_name_ = params["clientInfo"]["name"].get<std::string>();
  initialized_ = true;
  {
    // The worker reads relay_ under the same mutex. A second initialize is refused above, so the
    // relay is not replaced while the worker holds its raw pointer.
    std::lock_guard lock(queue_mutex_);
    relay_ = std::make_unique<Relay>(config_.channel_folder, config_.runtime_dir,
                                     choose_client_name(config_.author, client_name_));
  }
  reply(id, {{"protocolVersion", version},
             {"capabilities",
              {{"tools", {{"listChanged", false}}}, {"resources", nlohmann::json::object()}}},
             {"serverInfo",
              {{"name", "pelmar"}, {"title", "Pelmar"}, {"version", config_.tools.build}}},
             {"instructions",
              "Pelmar's course tools. Read the resource pelmar://guide once before changing a "
              "course; call list_projects when no course is open."}});
}

void McpServer::enqueue_call(const nlohmann::json& id, const nlohmann::json& params) {
  if (!params.contains("name") || !params["name"].is_string())
    return error(id, kInvalidParams, "tools/call needs the tool's name.");
  nlohmann::json args =
      params.contains("arguments") ? params["arguments"] : nlohmann::json::object();
  // Stays null when the client sent no usable token, and the worker then reports no progress.
  nlohmann::json token;
  if (params.contains("_meta") && params["_meta"].is_object() &&
      params["_meta"].contains("progressToken") && valid_id(params["_meta"]["progressToken"]))
    token = params["_meta"]["progressToken"];
  std::lock_guard lock(queue_mutex_);
  // The control block is shared, so the copy in running_ and the worker's own copy see the same
  // cancelled flag.
  queue_.push_back({id, params["name"].get<std::string>(), std::move(args), token,
                    std::make_shared<CallControl>()});
  queue_changed_.notify_all();
}

// A cancelled call that waits in the queue is dropped; one that runs closes the connection, so
// the host cuts it off in the editor. Neither is answered.
void McpServer::cancel(const nlohmann::json& params) {
  if (!params.contains("requestId")) return;
  const auto& rid = params["requestId"];
  std::lock_guard lock(queue_mutex_);
  for (auto it = queue_.begin(); it != queue_.end(); ++it)
    if (it->id == rid) {
      queue_.erase(it);
      return;
    }
  if (running_ && running_->id == rid) {
    running_->control->cancelled = true;
    if (relay_) relay_->interrupt();
  }
}

void McpServer::worker() {
  for (;;) {
    Call call;
    Relay* relay = nullptr;
    {
      std::unique_lock lock(queue_mutex_);
      queue_changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      call = std::move(queue_.front());
      queue_.pop_front();
      // Set in the same locked step that empties the queue slot, so cancel finds a call either
      // waiting or running.
      running_ = call;
      relay = relay_.get();
    }
    double progress = 0;
    // The callback refers to locals of this iteration and must not be called after it. Each call
    // adds 10, so the client sees 10, 20, 30: a rising count, not a percentage.
    if (!call.progress_token.is_null())
      call.control->progress = [&] {
        progress += 10;
        send({{"jsonrpc", "2.0"},
              {"method", "notifications/progress"},
              {"params",
               {{"progressToken", call.progress_token},
                {"progress", progress},
                {"message", "Waiting for Pelmar."}}}});
      };
    // Runs without the lock, so that the reading thread can queue and cancel calls meanwhile.
    auto result = call_tool(call.name, call.args, *relay, config_.tools, *call.control);
    {
      std::lock_guard lock(queue_mutex_);
      // Cleared before the flag is tested: a cancellation that comes later finds no running call
      // and the reply still goes out.
      running_.reset();
    }
    if (!call.control->cancelled) reply(call.id, std::move(result));
  }
}

// Called at the end of input and again by the destructor; the joinable test lets the second call
// skip the join. Waiting calls are dropped and the running one is cancelled, both without a reply.
void McpServer::stop_worker() {
  {
    std::lock_guard lock(queue_mutex_);
    stopping_ = true;
    queue_.clear();
    if (running_) running_->control->cancelled = true;
    if (relay_) relay_->interrupt();
  }
  queue_changed_.notify_all();
  // Joined outside the lock, which the worker needs to finish. The relay is disconnected only
  // afterwards, when no call uses it.
  if (worker_.joinable()) worker_.join();
  if (relay_) relay_->disconnect();
}

// Collects lines across reads: from "ab", "c\nde" and "f\n" it handles "abc" and then "def".
// Returns after the input ends or fails and the worker has stopped.
int McpServer::run(int in_fd) {
  std::string pending;
  bool discarding = false;
  std::string chunk(65536, '\0');
  for (;;) {
    ssize_t n = ::read(in_fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::string_view data(chunk.data(), static_cast<std::size_t>(n));
    while (!data.empty()) {
      auto lf = data.find('\n');
      auto piece = data.substr(0, lf);
      if (discarding) {
        if (lf != std::string_view::npos) discarding = false;
      } else if (pending.size() + piece.size() > kLineLimit) {
        pending.clear();
        refuse_long_line();
        // If the line's end is not in this chunk, the rest is skipped up to the next line feed,
        // and the client gets one error for the whole line.
        discarding = lf == std::string_view::npos;
      } else if (lf == std::string_view::npos) {
        pending.append(piece);
      } else if (pending.empty()) {
        handle_line(piece);
      } else {
        pending.append(piece);
        handle_line(pending);
        pending.clear();
      }
      data = lf == std::string_view::npos ? std::string_view() : data.substr(lf + 1);
    }
  }
  // A last line without a line feed is still handled.
  if (!pending.empty() && !discarding) handle_line(pending);
  stop_worker();
  return 0;
}

}  // namespace pelmar::mcp
