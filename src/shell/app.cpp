/*
 * Runs the GTK main loop, answers the custom-scheme requests of the pages and carries events to
 * their windows. AppBuilder::build assembles an App in a fixed order, then run stays in the loop
 * until finish_exit ends it. A request enters at on_scheme_request: an ipc POST goes through
 * answer_command to handle_invoke, anything else to handle_scheme, and both answer through a
 * responder that finishes the WebKit request. Traffic the other way starts in emit_to or
 * send_channel and reaches the page as a script run by way of post_main.
 */
#include "shell/app.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <thread>

#include "json_depth.h"
#include "platform/known_folders.h"
#include "shell/builtins.h"
#include "shell/ipc.h"

namespace pelmar::shell {

namespace {

// A steady clock, so a change of the system time does not shift what process_millis reports.
const auto kProcessStart = std::chrono::steady_clock::now();
// Set by init_gui, so the thread that builds a GUI app is the one on_main_thread recognises.
std::thread::id g_main_thread;

// Labels of live windows, readable from any thread (emit_to checks them before posting).
std::mutex g_labels_mutex;
std::set<std::string> g_labels;

// User data of the WebKit callback: on_scheme_request serves all the schemes, and the binding
// tells it which one was asked for and by which App.
struct SchemeBinding {
  App* app;
  std::string scheme;
};

std::string lower(std::string s) {
  // tolower is undefined for negative values other than EOF, and a plain char above 0x7F may be
  // negative, hence the cast to unsigned char first.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::map<std::string, std::string> request_headers(WebKitURISchemeRequest* request) {
  std::map<std::string, std::string> out;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (headers == nullptr) return out;
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, headers);
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value)) {
    // Lower-cased names let answer_command find content-type however it was spelled. When a header
    // occurs more than once, the last value stays.
    out[lower(name)] = value ? value : "";
  }
  return out;
}

// Reads at most `limit` bytes; sets `too_large` when more were there.
std::string read_body(WebKitURISchemeRequest* request, std::size_t limit, bool& too_large) {
  std::string out;
  too_large = false;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return out;
  char buf[65536];
  while (true) {
    gssize n = g_input_stream_read(stream, buf, sizeof buf, nullptr, nullptr);
    if (n <= 0) break;
    // A chunk that would cross the limit is dropped whole. With a limit of 100000 and two reads of
    // 65536, the second would make 131072, so 65536 bytes come back and too_large is set. A body
    // of exactly the limit passes.
    if (out.size() + static_cast<std::size_t>(n) > limit) {
      too_large = true;
      break;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  g_object_unref(stream);
  return out;
}

void finish_request(WebKitURISchemeRequest* request, ShellReply&& reply) {
  // The stream takes the body over: a course file of many megabytes is not copied on its way out.
  auto* body = new std::string(std::move(reply.body));
  // The string lives on the heap until the last reference to the GBytes goes, when the callback
  // deletes it. The stream holds its own reference, so the local one can be released at once.
  const auto size = body->size();
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), size, [](gpointer held) { delete static_cast<std::string*>(held); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(reply.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, reply.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : reply.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  // Replaces rather than appends, so a Content-Type among the reply's own headers does not end up
  // next to this one.
  soup_message_headers_replace(headers, "Content-Type", reply.content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// Answers once, on the main thread: WebKit requests are finished there.
Responder request_responder(App& app, WebKitURISchemeRequest* request) {
  // The answer may come long after the scheme callback has returned, so the request is kept alive
  // by this reference until the reply is finished. A handler must therefore answer at some point,
  // even on failure.
  g_object_ref(request);
  // Shared by all copies of the responder, because std::function copies its captures: whichever
  // copy answers first wins, and later replies are dropped.
  auto once = std::make_shared<std::atomic<bool>>(false);
  return [&app, request, once](ShellReply reply) {
    if (once->exchange(true)) return;
    auto finish = [request, reply = std::move(reply)]() mutable {
      finish_request(request, std::move(reply));
      g_object_unref(request);
    };
    if (app.on_main_thread()) {
      finish();
    } else if (!app.post_main(std::move(finish))) {
      g_object_unref(request);
    }
  };
}

// A command call. Only what the checks and the command read is taken from the request: this runs
// for every call the page makes.
void answer_command(App& app, WebKitURISchemeRequest* request, Window* window) {
  Responder respond = request_responder(app, request);
  HttpRequest http;
  http.method = "POST";
  const char* path = webkit_uri_scheme_request_get_path(request);
  http.path = path ? path : "";
  http.headers = request_headers(request);
  auto type = http.headers.find("content-type");
  // The content type picks the limit before the body is read. The prefix test also accepts a type
  // with parameters after it, such as "application/octet-stream; x=1"; a missing type counts as
  // JSON.
  std::size_t limit =
      type != http.headers.end() && lower(type->second).rfind("application/octet-stream", 0) == 0
          ? kMaxRawBodyBytes
          : kMaxJsonBodyBytes;
  http.body = read_body(request, limit, http.body_too_large);
  const std::string& origin = app.app_origin();
  // A request from a view that belongs to no known window is decoded against an empty token.
  auto decoded = decode_ipc_request(http, window ? window->token() : std::string(), origin);
  if (!decoded) {
    ShellReply r = std::move(decoded.error());
    // Error replies need the CORS headers too, or the page's script could not read the status and
    // text.
    add_cors_headers(r, origin);
    respond(std::move(r));
    return;
  }
  InvokeCall call;
  call.command = std::move(decoded->command);
  if (window) call.window = window->label();
  call.args = std::move(decoded->args);
  call.raw = std::move(decoded->raw);
  // Taken before the call is moved away. The command and this function share the counter, so the
  // header below gives the number reached when the reply is made, not when the call began.
  auto counter = call.progress_sent;
  app.handle_invoke(std::move(call), [&app, respond = std::move(respond), counter](ShellReply r) {
    add_cors_headers(r, app.app_origin());
    r.headers.emplace_back("X-Pelmar-Progress", std::to_string(counter->load()));
    respond(std::move(r));
  });
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer user_data) {
  auto* binding = static_cast<SchemeBinding*>(user_data);
  App& app = *binding->app;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  std::string_view verb = method ? method : "GET";
  Window* window = app.window_of_view(webkit_uri_scheme_request_get_web_view(request));
  // Command calls leave here because only they read a body. Other ipc methods go on to
  // handle_scheme, which answers OPTIONS as a preflight and refuses the rest.
  if (binding->scheme == "ipc" && verb == "POST") return answer_command(app, request, window);
  SchemeRequest req;
  req.scheme = binding->scheme;
  req.uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  req.path = path ? path : "";
  req.method = verb;
  req.headers = request_headers(request);
  if (window) req.window = window->label();
  app.handle_scheme(std::move(req), request_responder(app, request));
}

// Adds the hashes at the end of the script-src directive, which runs to the next semicolon or the
// end of the policy. "script-src 'self'; img-src *" with the hash 'sha256-x' becomes "script-src
// 'self' 'sha256-x'; img-src *". A policy without script-src is returned unchanged.
std::string insert_script_hashes(const std::string& policy,
                                 const std::vector<std::string>& hashes) {
  if (hashes.empty()) return policy;
  const std::string key = "script-src";
  auto pos = policy.find(key);
  if (pos == std::string::npos) return policy;
  auto end = policy.find(';', pos);
  if (end == std::string::npos) end = policy.size();
  std::string extra;
  for (const auto& h : hashes) extra += " " + h;
  return policy.substr(0, end) + extra + policy.substr(end);
}

}  // namespace

std::string random_token() {
  unsigned char bytes[32];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom may deliver fewer bytes than asked for, so each round asks only for the remainder
    // and writes behind what is already there.
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) continue;
    got += static_cast<std::size_t>(n);
  }
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    // High half first, so the byte 0xA7 becomes "a7" and the 32 bytes always give 64 digits.
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

double App::process_millis() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - kProcessStart)
      .count();
}

App::App(AppContext context, bool headless)
    : context_(std::move(context)),
      app_origin_(context_.app_scheme + "://localhost"),
      headless_(headless) {}

// Shuts the runtime down first, while the members its tasks may use still exist. runtime_ is null
// when build failed before creating it. The labels are global to the process, so they are cleared
// for a later App.
App::~App() {
  if (runtime_) runtime_->shutdown();
  std::lock_guard lock(g_labels_mutex);
  g_labels.clear();
}

// Stores the record under its type with the pointer's type erased; state<T>() casts it back using
// the same type as key. The exclusive lock covers both the look-up and the insertion, so of two
// threads registering one type, one gets the error and the first record stays.
std::expected<void, std::string> App::manage_erased(std::type_index type,
                                                    std::shared_ptr<void> record,
                                                    const char* name) {
  std::unique_lock lock(state_mutex_);
  if (states_.count(type) != 0) {
    return std::unexpected(std::string("state record registered twice: ") + name);
  }
  states_.emplace(type, std::move(record));
  return {};
}

bool App::on_main_thread() const {
  // Headless apps have no loop to post to, so there any thread counts as the main thread.
  return headless_ || std::this_thread::get_id() == g_main_thread;
}

// Headless work runs at once on the calling thread. In GUI mode GLib may also run it before this
// returns, when the caller already owns the default context, so callers must not hold a lock that
// the work takes.
bool App::post_main(std::function<void()> work) {
  if (headless_) {
    work();
    return true;
  }
  if (!loop_alive_.load()) {
    // Before the loop runs the default context still dispatches once it starts.
  }
  // GLib carries a single pointer, so the function is boxed on the heap; the destroy callback
  // deletes the box once the source is done with.
  auto* boxed = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  return true;
}

// An empty observer turns observation off. The observer is called with this mutex held, so it must
// not call emit_to, send_channel or set_observer itself: the mutex is not recursive.
void App::set_observer(Observer observer) {
  std::lock_guard lock(observer_mutex_);
  observer_ = std::move(observer);
}

// Checks the label, then the depth, and only then tells the observer, so refused events are not
// observed. Success means that the script was handed to post_main, not that the page has received
// it.
std::expected<void, std::string> App::emit_to(const std::string& label, const std::string& event,
                                              const Json& payload) {
  {
    std::lock_guard lock(g_labels_mutex);
    if (g_labels.count(label) == 0 && !(headless_ && windows_.count(label))) {
      return std::unexpected("There is no window labelled " + label + ".");
    }
  }
  // Serialising recurses; a payload nested past the bound is refused instead.
  if (json_value_too_deep(payload))
    return std::unexpected("The payload of " + event + " nests " + json_depth_phrase() + ".");
  {
    std::lock_guard lock(observer_mutex_);
    if (observer_) observer_(label, "event", event, payload);
  }
  if (headless_) return {};
  // JSON text doubles as a JavaScript literal, so the dumped values need no further quoting. The
  // leading test makes the script do nothing on a page without the bridge object. Invalid UTF-8 in
  // the payload is replaced, where the default handler would throw.
  std::string script = "window.__PELMAR__&&window.__PELMAR__.deliver(\"event\"," +
                       Json(event).dump() + "," +
                       payload.dump(-1, ' ', false, Json::error_handler_t::replace) + ")";
  post_main([this, label, script] {
    // Looked up again by label on the main thread: the window may have gone since the check above,
    // and a captured pointer would then dangle.
    if (Window* w = window(label)) w->evaluate(script);
  });
  return {};
}

// Unlike emit_to this does not check the label: a message for a window that no longer exists is
// dropped later, and the answer is still true. False comes back at once for a payload nested too
// deep.
bool App::send_channel(const std::string& label, std::uint64_t channel, const Json& message) {
  if (json_value_too_deep(message)) return false;
  {
    std::lock_guard lock(observer_mutex_);
    if (observer_) observer_(label, "channel", std::to_string(channel), message);
  }
  if (headless_) return true;
  std::string script = "window.__PELMAR__&&window.__PELMAR__.deliver(\"channel\"," +
                       std::to_string(channel) + "," +
                       message.dump(-1, ' ', false, Json::error_handler_t::replace) + ")";
  return post_main([this, label, script] {
    if (Window* w = window(label)) w->evaluate(script);
  });
}

Window* App::window(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

// Searches all windows, since a request names only its view. The pointer, like that from window(),
// is valid until window_gone removes the window.
Window* App::window_of_view(const WebKitWebView* view) {
  for (const auto& [label, w] : windows_) {
    if (w->webview() == view) return w.get();
  }
  return nullptr;
}

std::vector<std::string> App::window_labels() const {
  std::vector<std::string> out;
  for (const auto& [label, w] : windows_) out.push_back(label);
  return out;
}

// Puts the window into windows_, which owns it, and its label into g_labels, both before the
// widgets are built, so anything that happens during the building already finds the window. The
// caller gets a borrowed pointer.
std::expected<Window*, std::string> App::create_window(const WindowConfig& config,
                                                       const WindowGuards& guards) {
  if (config.label.empty()) return std::unexpected(std::string("A window needs a label."));
  if (windows_.count(config.label)) {
    return std::unexpected("A window labelled " + config.label + " already exists.");
  }
  auto w = std::make_unique<Window>(*this, config);
  Window* raw = w.get();
  windows_.emplace(config.label, std::move(w));
  {
    std::lock_guard lock(g_labels_mutex);
    g_labels.insert(config.label);
  }
  if (!headless_) raw->build_widgets(web_context_, guards);
  return raw;
}

// Takes the label out first, so emit_to on other threads starts refusing it. A second call for the
// same label finds no window and returns without a second destroyed event.
void App::window_gone(const std::string& label) {
  {
    std::lock_guard lock(g_labels_mutex);
    g_labels.erase(label);
  }
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  // Held here so that the handlers get a live Window although window() no longer finds it; it is
  // deleted when this function returns.
  auto owned = std::move(it->second);
  windows_.erase(it);
  deliver_window_event(*owned, WindowEventKind::destroyed, nullptr);
  // Tested after the handlers have run: one that opens a new window on the destroyed event keeps
  // the application going.
  if (windows_.empty()) request_exit();
}

void App::deliver_window_event(Window& window, WindowEventKind kind, CloseRequest* close) {
  for (auto& h : window_handlers_) h(*this, window, kind, close);
}

void App::deliver_drop(Window& window, const DropEvent& event) {
  // The scope grows before the handlers and the page hear of the drop, so they can use the paths
  // straight away. Hovering grants nothing. A path that stat cannot read is added as a file.
  if (event.kind == DropEvent::Kind::drop && context_.dropped_paths_join_scope) {
    for (const auto& p : event.paths) {
      struct stat st {};
      if (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        (void)fs_scope_.allow_directory(p);
      } else {
        (void)fs_scope_.allow_file(p);
      }
    }
  }
  for (auto& h : drop_handlers_) h(*this, window, event);
  // Indexed by DropEvent::Kind, so the order must match enter, over, drop, leave.
  static const char* kNames[] = {"shell://drag-enter", "shell://drag-over", "shell://drag-drop",
                                 "shell://drag-leave"};
  Json payload = {{"paths", event.paths}, {"position", {{"x", event.x}, {"y", event.y}}}};
  (void)emit_to(window.label(), kNames[static_cast<int>(event.kind)], payload);
}

// Routes by name: a dot marks a built-in operation, anything else goes to the application's
// handler. A handler that returns false, or no handler at all, leads to the 404.
void App::handle_invoke(InvokeCall&& call, Responder respond) {
  // Answers at most once, so a command that throws after it replied is not answered twice.
  struct Once {
    Responder respond;
    std::atomic<bool> done{false};
    void operator()(ShellReply r) {
      if (!done.exchange(true)) respond(std::move(r));
    }
  };
  // Shared because Responder copies its captures; with a flag in each copy, the catch block could
  // answer again after the command had replied.
  auto once = std::make_shared<Once>();
  once->respond = std::move(respond);
  Responder reply = [once](ShellReply r) { (*once)(std::move(r)); };
  // Copied because call is moved into the handler, while the 404 and the catch block still need
  // the name.
  std::string name = call.command;
  try {
    if (name.find('.') != std::string::npos) {
      handle_builtin(*this, std::move(call), reply);
      return;
    }
    if (invoke_handler_ && invoke_handler_(*this, std::move(call), reply)) return;
    reply(json_shell_reply(404, Json("Command " + name + " not found")));
  } catch (...) {
    // Nothing a page sends may take the window loop down.
    reply(json_shell_reply(400, Json("The command " + name + " failed unexpectedly.")));
  }
}

// Answers the app scheme from the embedded assets, ipc with a preflight or a refusal, and asset
// from disk within the scope. Other schemes go to the handler registered for them.
void App::handle_scheme(SchemeRequest&& request, Responder respond) {
  const std::string& origin = app_origin_;
  if (request.scheme == context_.app_scheme) {
    // Decoded before the look-up, so "/a%20b.html" finds the asset "a b.html"; with the leading
    // slashes gone, an empty path means index.html.
    std::string path = percent_decode(request.path);
    while (!path.empty() && path.front() == '/') path.erase(0, 1);
    if (path.empty()) path = "index.html";
    const AssetTable* table = context_.assets;
    const EmbeddedAsset* asset = table ? find_asset(*table, path) : nullptr;
    if (asset == nullptr) {
      ShellReply r;
      r.status = 404;
      r.content_type = "text/plain; charset=utf-8";
      r.body = "Not found: " + path;
      respond(std::move(r));
      return;
    }
    auto bytes = asset_bytes(*asset);
    if (!bytes) {
      ShellReply r;
      r.status = 500;
      r.content_type = "text/plain; charset=utf-8";
      r.body = "The embedded file " + path + " is damaged.";
      respond(std::move(r));
      return;
    }
    ShellReply r;
    r.content_type = asset->mime;
    r.body = std::move(*bytes);
    // The policy goes out with HTML replies only; the prefix test also matches "text/html;
    // charset=utf-8".
    if (r.content_type.rfind("text/html", 0) == 0) {
      r.headers.emplace_back(
          "Content-Security-Policy",
          insert_script_hashes(context_.content_security_policy, context_.script_hashes));
    }
    r.headers.emplace_back("Access-Control-Allow-Origin", origin);
    r.headers.emplace_back("Cache-Control", "no-cache");
    respond(std::move(r));
    return;
  }
  if (request.scheme == "ipc") {
    if (request.method == "OPTIONS") {
      respond(preflight_reply(origin));
      return;
    }
    respond(shell_error(405, "Commands are called with POST."));
    return;
  }
  if (request.scheme == "asset") {
    std::string path = percent_decode(request.path);
    ShellReply r;
    r.headers.emplace_back("Access-Control-Allow-Origin", origin);
    // The scope is asked about the decoded path, the same string that is opened below; decoding
    // after the check would let the two differ.
    if (auto ok = fs_scope_.check(path); !ok) {
      r.status = 403;
      r.content_type = "text/plain; charset=utf-8";
      r.body = ok.error();
      respond(std::move(r));
      return;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      r.status = 404;
      r.content_type = "text/plain; charset=utf-8";
      r.body = "Not found: " + path;
      respond(std::move(r));
      return;
    }
    // The whole file is held in memory until the reply has been delivered.
    r.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    r.content_type = mime_for_path(path);
    respond(std::move(r));
    return;
  }
  auto it = schemes_.find(request.scheme);
  if (it == schemes_.end()) {
    respond(shell_error(404, "Unknown scheme " + request.scheme + "."));
    return;
  }
  it->second(*this, std::move(request), std::move(respond));
}

// Needs schemes_ filled beforehand, since each scheme is registered with WebKit here. Without a
// local data folder the web data is kept in memory only.
void App::init_gui() {
  g_main_thread = std::this_thread::get_id();
  std::string base;
  if (auto data = platform::local_app_data_dir())
    base = *data + "/" + context_.identifier + "/webview";
  WebKitWebsiteDataManager* manager =
      base.empty() ? webkit_website_data_manager_new_ephemeral()
                   : webkit_website_data_manager_new("base-data-directory", base.c_str(),
                                                     "base-cache-directory",
                                                     (base + "/cache").c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  // Only the presence of the variable counts; an empty value switches automation on too.
  if (std::getenv("PELMAR_AUTOMATION") != nullptr) {
    // Test runs only: WebKitWebDriver drives the first window's view.
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(
        web_context_, "automation-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
          auto* self = static_cast<App*>(data);
          WebKitApplicationInfo* info = webkit_application_info_new();
          webkit_application_info_set_name(info, self->context().product_name.c_str());
          webkit_automation_session_set_application_info(session, info);
          webkit_application_info_unref(info);
          g_signal_connect(session, "create-web-view",
                           G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                             auto* app = static_cast<App*>(d);
                             // windows_ is a map, so the labels come in sorted order: the view
                             // handed out belongs to the lowest label, not to the window created
                             // first.
                             for (const auto& label : app->window_labels()) {
                               if (Window* w = app->window(label)) return w->webview();
                             }
                             return nullptr;
                           }),
                           self);
        }),
        this);
  }
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  std::vector<std::string> names = {context_.app_scheme, "ipc", "asset"};
  for (const auto& [name, handler] : schemes_) names.push_back(name);
  for (const auto& name : names) {
    auto* binding = new SchemeBinding{this, name};  // lives as long as the process
    webkit_web_context_register_uri_scheme(web_context_, name.c_str(), on_scheme_request, binding,
                                           nullptr);
    // Marked secure so that loads from these schemes are not treated as mixed content, and
    // CORS-enabled because the page, ipc and asset schemes are different origins that fetch from
    // one another.
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  }
}

// Runs the decision on the main thread. When the handler holds the request, exiting_ stays false,
// so a later request asks again. Without a code the exit code is 0, but the handler can still tell
// the cases apart by the empty optional.
void App::request_exit(std::optional<int> code) {
  auto work = [this, code] {
    if (exiting_) return;
    ExitRequest request;
    request.code = code;
    if (on_run_event_) on_run_event_(*this, RunEventKind::exit_requested, &request);
    if (request.held) return;
    finish_exit(code.value_or(0));
  };
  if (on_main_thread()) {
    work();
  } else {
    post_main(work);
  }
}

// exiting_ is set before the handler runs, so an exit requested from inside the exit event returns
// at once. The first code stays.
void App::finish_exit(int code) {
  if (exiting_) return;
  exiting_ = true;
  exit_code_ = code;
  if (on_run_event_) on_run_event_(*this, RunEventKind::exit, nullptr);
  if (!headless_ && loop_alive_.load()) gtk_main_quit();
}

int App::run(RunEventHandler on_run_event) {
  on_run_event_ = std::move(on_run_event);
  if (headless_) return exit_code_;
  loop_alive_ = true;
  // An exit finished before the loop began, for instance in a set-up step, has already set
  // exiting_. gtk_main_quit could not have ended a loop that was not running, so the loop is not
  // entered.
  if (!exiting_) gtk_main();
  loop_alive_ = false;
  return exit_code_;
}

// Only collected here; a name that clashes with another or with a built-in scheme is reported by
// build.
AppBuilder& AppBuilder::register_scheme(std::string scheme, SchemeHandler handler) {
  schemes_.emplace_back(std::move(scheme), std::move(handler));
  return *this;
}
// A later call replaces the earlier handler, whereas window, drop and set-up handlers add up and
// run in the order they were added.
AppBuilder& AppBuilder::invoke_handler(InvokeHandler handler) {
  invoke_ = std::move(handler);
  return *this;
}
AppBuilder& AppBuilder::on_window_event(WindowEventHandler handler) {
  window_handlers_.push_back(std::move(handler));
  return *this;
}
AppBuilder& AppBuilder::on_drop(DropHandler handler) {
  drop_handlers_.push_back(std::move(handler));
  return *this;
}
AppBuilder& AppBuilder::setup(std::function<std::expected<void, std::string>(App&)> step) {
  setup_.push_back(std::move(step));
  return *this;
}
// Without a look-up, App::temp_folder answers with an error.
AppBuilder& AppBuilder::temp_folder(
    std::function<std::expected<std::string, std::string>()> lookup) {
  temp_folder_ = std::move(lookup);
  return *this;
}

AppBuilder& AppBuilder::runtime_threads(unsigned tasks, unsigned blocking) {
  task_threads_ = tasks;
  blocking_threads_ = blocking;
  return *this;
}

// The order matters: init_gui reads the schemes, and the set-up steps come last so that they find
// state, handlers, runtime and web context in place. The first failure ends the build and destroys
// the half-built App.
std::expected<std::unique_ptr<App>, std::string> AppBuilder::build(AppContext context,
                                                                   bool headless) {
  // The constructor is private and open to AppBuilder as a friend, which std::make_unique is not.
  std::unique_ptr<App> app(new App(std::move(context), headless));
  for (auto& r : records_) {
    if (auto ok = app->manage_erased(r.type, r.value, r.name); !ok) {
      return std::unexpected(ok.error());
    }
  }
  for (auto& [name, handler] : schemes_) {
    // The three built-in names are refused as well: handle_scheme answers them before it looks at
    // schemes_, so a handler under one of them would not be reached.
    if (name == app->context_.app_scheme || name == "ipc" || name == "asset" ||
        app->schemes_.count(name)) {
      return std::unexpected("The scheme " + name + " is registered twice.");
    }
    app->schemes_.emplace(name, handler);
  }
  app->invoke_handler_ = invoke_;
  app->window_handlers_ = window_handlers_;
  app->drop_handlers_ = drop_handlers_;
  app->temp_folder_ = temp_folder_;
  app->runtime_ = std::make_unique<Runtime>(task_threads_, blocking_threads_);
  if (!headless) app->init_gui();
  for (auto& step : setup_) {
    if (auto ok = step(*app); !ok) return std::unexpected(ok.error());
  }
  return app;
}

}  // namespace pelmar::shell
