// The webview shell: one GTK 3 process whose windows show WebKitGTK views of the embedded page.
//
// The shell knows nothing of the application. It owns the windows, the main loop, the custom
// schemes, the command transport and the file-system scope; the application hands it a context
// record and handlers through `AppBuilder`, and registers its state records there by type.
//
// Threads: the main thread runs the GTK loop and every callback the shell delivers. Methods
// marked "any thread" may be called from task threads; everything else is main-thread only.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <shared_mutex>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "shell/assets.h"
#include "shell/fs_scope.h"
#include "shell/runtime.h"
#include "shell/transport.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;

namespace pelmar::shell {

class App;
class Window;

struct WindowConfig {
  std::string label;
  std::string title;
  std::string page;  // a page of the embedded assets, e.g. "index.html"
  std::uint32_t width = 800;
  std::uint32_t height = 600;
  std::optional<std::uint32_t> min_width;
  std::optional<std::uint32_t> min_height;
};

// Which built-in operations ("<area>.<operation>") the page of which windows may call.
struct PermissionGrant {
  std::string name;
  std::vector<std::string> windows;
  std::vector<std::string> operations;
};

// The application-context record, built once before anything else.
struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
  std::vector<WindowConfig> windows;
  std::string app_scheme = "pelmar";  // pages are served as <scheme>://localhost/<path>
  std::string content_security_policy;
  std::vector<std::string> script_hashes;  // "'sha256-…'" sources added to script-src
  std::vector<PermissionGrant> grants;
  bool dropped_paths_join_scope = true;
  const AssetTable* assets = nullptr;
};

// Answers false when the call is not handled (unknown command); the shell then answers its own
// not-found error.
using InvokeHandler = std::function<bool(App&, InvokeCall&&, Responder)>;

struct SchemeRequest {
  std::string scheme;
  std::string uri;
  std::string path;
  std::string method;
  std::map<std::string, std::string> headers;
  std::string window;  // label of the requesting window, empty when unknown
};
using SchemeHandler = std::function<void(App&, SchemeRequest&&, Responder)>;

// Window close requests can be held: a handler calls hold() and the window stays.
struct CloseRequest {
  bool held = false;
  void hold() { held = true; }
};
enum class WindowEventKind { close_requested, destroyed, focused };
using WindowEventHandler = std::function<void(App&, Window&, WindowEventKind, CloseRequest*)>;

struct ExitRequest {
  std::optional<int> code;  // set when the application asked to exit with a code
  bool held = false;
  void hold() { held = true; }
};
enum class RunEventKind { exit_requested, exit };
using RunEventHandler = std::function<void(App&, RunEventKind, ExitRequest*)>;

struct DropEvent {
  enum class Kind { enter, over, drop, leave };
  Kind kind = Kind::drop;
  std::vector<std::string> paths;
  double x = 0;
  double y = 0;
};
using DropHandler = std::function<void(App&, Window&, const DropEvent&)>;

// Given to a window before it is built.
struct NewWindowRequest {
  std::string uri;
  bool from_link = false;  // a link click that asked for a new window (target, Ctrl, Shift)
};
struct WindowGuards {
  // Any frame's navigation; a frame the page itself embeds may need more than the top frame.
  std::function<bool(const std::string& uri)> allow_navigation;
  // The top frame's own navigation, checked on top of `allow_navigation`.
  std::function<bool(const std::string& uri)> allow_top_navigation;
  std::function<void(const NewWindowRequest&)> on_new_window;
};

struct Monitor {
  std::uint32_t work_width = 0;  // physical pixels
  std::uint32_t work_height = 0;
  std::int32_t work_x = 0;
  std::int32_t work_y = 0;
  double scale = 1.0;
};
struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

class Window {
 public:
  Window(App& app, WindowConfig config);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& label() const { return config_.label; }
  const WindowConfig& config() const { return config_; }

  // Geometry in physical pixels; empty when the window has no surface (headless or not mapped).
  std::optional<Monitor> current_monitor() const;
  std::optional<Size> outer_size() const;
  std::optional<Size> inner_size() const;
  bool set_inner_size(Size size);
  bool center();
  bool maximize();
  bool show();
  bool unminimize();
  bool focus();
  bool is_maximized() const;
  std::string title() const;

  // Asks to close, as the title bar's close button does: handlers may hold it.
  void request_close();
  // Closes at once, without asking.
  void destroy();

  // Runs script in the page's top frame (fire and forget).
  void evaluate(const std::string& script);
  // The visible page as PNG bytes, delivered on the main thread.
  void snapshot_png(
      std::function<void(std::expected<std::vector<std::uint8_t>, std::string>)> done);

  // Events the page asked to hear about through the shell's listen operation.
  void page_listen(const std::string& event, bool on);
  bool page_listens(const std::string& event) const;

  // The page's call token; only the top frame of the app page receives it.
  const std::string& token() const { return token_; }

  GtkWidget* gtk_window() const { return window_; }
  WebKitWebView* webview() const { return view_; }

 private:
  friend class App;
  void build_widgets(WebKitWebContext* context, const WindowGuards& guards);
  App& app_;
  WindowConfig config_;
  std::string token_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WindowGuards guards_;
  std::map<std::string, int> page_listeners_;
  bool destroyed_ = false;
};

class AppBuilder;

class App {
 public:
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const AppContext& context() const { return context_; }
  // "<app scheme>://localhost": the only origin commands are accepted from.
  const std::string& app_origin() const { return app_origin_; }
  bool headless() const { return headless_; }

  // State records by type (any thread). Absent: nullptr.
  template <class T>
  std::shared_ptr<T> state() const {
    std::shared_lock lock(state_mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }
  // Registers a record after the build (the set-up step); registering a type twice fails.
  template <class T>
  std::expected<void, std::string> manage(std::shared_ptr<T> record) {
    return manage_erased(std::type_index(typeid(T)), std::move(record), typeid(T).name());
  }

  FsScope& fs_scope() { return fs_scope_; }
  // The system temporary folder as the host defines it (the shell's "temp" folder name).
  std::expected<std::string, std::string> temp_folder() const {
    if (!temp_folder_) return std::unexpected(std::string("The temporary folder is unavailable."));
    return temp_folder_();
  }
  Runtime& runtime() { return *runtime_; }

  // Posts work to the main thread (any thread). False when the loop is gone.
  bool post_main(std::function<void()> work);
  bool on_main_thread() const;

  // Sends an event to the window with that label (any thread).
  std::expected<void, std::string> emit_to(const std::string& label, const std::string& event,
                                           const Json& payload);
  // Sends one message on a progress channel of a window (any thread).
  bool send_channel(const std::string& label, std::uint64_t channel, const Json& message);
  // Tests observe every event and channel message here (called on the sending thread).
  using Observer = std::function<void(const std::string& label, const std::string& kind,
                                      const std::string& name, const Json& payload)>;
  void set_observer(Observer observer);

  Window* window(const std::string& label);
  // The window showing that web view, nullptr when none does.
  Window* window_of_view(const WebKitWebView* view);
  std::vector<std::string> window_labels() const;
  std::expected<Window*, std::string> create_window(const WindowConfig& config,
                                                    const WindowGuards& guards);

  // Asks the application to exit (any thread); the run-event handler may hold the request.
  void request_exit(std::optional<int> code = std::nullopt);
  void exit(int code) { request_exit(code); }

  // Runs the loop until the application exits; answers the exit code. Headless apps return at once.
  int run(RunEventHandler on_run_event);

  // The transport's entry points (main thread). Public so tests can drive them without WebKit.
  void handle_invoke(InvokeCall&& call, Responder respond);
  void handle_scheme(SchemeRequest&& request, Responder respond);
  void deliver_drop(Window& window, const DropEvent& event);
  void deliver_window_event(Window& window, WindowEventKind kind, CloseRequest* close);
  void window_gone(const std::string& label);
  bool has_scheme(const std::string& scheme) const { return schemes_.count(scheme) != 0; }

  // The web context shared by every window (GUI mode only).
  WebKitWebContext* web_context() const { return web_context_; }

  // Milliseconds since the process started its clock; the boot report uses it.
  static double process_millis();

 private:
  friend class AppBuilder;
  friend class Window;
  App(AppContext context, bool headless);
  std::expected<void, std::string> manage_erased(std::type_index type, std::shared_ptr<void> rec,
                                                 const char* name);
  void init_gui();
  void finish_exit(int code);

  AppContext context_;
  std::string app_origin_;
  bool headless_ = false;
  mutable std::shared_mutex state_mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
  FsScope fs_scope_;
  std::function<std::expected<std::string, std::string>()> temp_folder_;
  std::unique_ptr<Runtime> runtime_;
  std::map<std::string, std::unique_ptr<Window>> windows_;
  std::map<std::string, SchemeHandler> schemes_;
  InvokeHandler invoke_handler_;
  std::vector<WindowEventHandler> window_handlers_;
  std::vector<DropHandler> drop_handlers_;
  RunEventHandler on_run_event_;
  Observer observer_;
  std::mutex observer_mutex_;
  WebKitWebContext* web_context_ = nullptr;
  std::atomic<bool> loop_alive_{false};
  bool exiting_ = false;
  int exit_code_ = 0;
  void* main_loop_ = nullptr;
};

class AppBuilder {
 public:
  // State records by type; the same type twice makes build() fail.
  template <class T>
  AppBuilder& manage(std::shared_ptr<T> record) {
    records_.push_back({std::type_index(typeid(T)), std::move(record), typeid(T).name()});
    return *this;
  }
  AppBuilder& register_scheme(std::string scheme, SchemeHandler handler);
  AppBuilder& invoke_handler(InvokeHandler handler);
  AppBuilder& on_window_event(WindowEventHandler handler);
  AppBuilder& on_drop(DropHandler handler);
  AppBuilder& setup(std::function<std::expected<void, std::string>(App&)> step);
  AppBuilder& runtime_threads(unsigned tasks, unsigned blocking);
  AppBuilder& temp_folder(std::function<std::expected<std::string, std::string>()> lookup);

  // GUI mode needs gtk_init first; headless mode (tests) has no windows' widgets and no loop.
  std::expected<std::unique_ptr<App>, std::string> build(AppContext context, bool headless = false);

 private:
  struct Record {
    std::type_index type;
    std::shared_ptr<void> value;
    const char* name;
  };
  std::vector<Record> records_;
  std::vector<std::pair<std::string, SchemeHandler>> schemes_;
  InvokeHandler invoke_;
  std::vector<WindowEventHandler> window_handlers_;
  std::vector<DropHandler> drop_handlers_;
  std::vector<std::function<std::expected<void, std::string>(App&)>> setup_;
  unsigned task_threads_ = 3;
  unsigned blocking_threads_ = 4;
  std::function<std::expected<std::string, std::string>()> temp_folder_;
};

// 32 random bytes as 64 lower-case hexadecimal digits.
std::string random_token();

}  // namespace pelmar::shell
