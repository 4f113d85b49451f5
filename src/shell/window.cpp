/*
 * Wraps one GTK window with a WebKit view and ties both to the App. build_widgets injects the page
 * script, connects the navigation guards and drag handlers, and starts the load last. Window
 * signals and file drags become App events, while sizes and positions are given in device pixels,
 * GTK's own units times the scale factor. A close goes from request_close to destroy to GTK's
 * destroy signal, which clears window_ and view_ and posts window_gone. From then on the methods
 * that need a widget return false, nothing or a fallback.
 */
#include <cairo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>

#include "shell/app.h"

namespace pelmar::shell {

namespace {

std::string user_script(const std::string& token, const std::string& label) {
  // The script leaves a frozen __PELMAR__ object on the top window, as a property the page cannot
  // reassign. What deliver gets before attach is queued, up to 10,000 messages, and further ones
  // are dropped; attach then replays the queue in order. Json(...).dump() writes token and label
  // as quoted literals, so a quote in a label does not end the string early.
  return R"JS((function () {
  if (window.top !== window) return;
  var sink = null, queue = [];
  var api = {
    token: )JS" +
         Json(token).dump() + R"JS(,
    label: )JS" +
         Json(label).dump() + R"JS(,
    deliver: function (kind, id, payload) {
      if (sink) { try { sink(kind, id, payload); } catch (e) { console.error(e); } }
      else if (queue.length < 10000) queue.push([kind, id, payload]);
    },
    attach: function (fn) {
      sink = fn;
      var q = queue.splice(0);
      for (var i = 0; i < q.length; i++) fn(q[i][0], q[i][1], q[i][2]);
    }
  };
  Object.defineProperty(window, "__PELMAR__", { value: Object.freeze(api) });
})();)JS";
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<Window*>(data)->request_close();
  return TRUE;  // request_close destroys the window itself when nothing holds it
}

// TRUE means the decision was made here, FALSE leaves it to WebKit's default handling. A response
// is judged for the top frame alone; other decisions are first tested for a new window, then as a
// navigation in any frame.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* guards = static_cast<WindowGuards*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // Navigation decisions do not say which frame they load; a response does.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    // An unset guard lets everything through. The main-resource test keeps frames and subresources
    // out of this rule.
    if (guards->allow_top_navigation &&
        webkit_response_policy_decision_is_main_frame_main_resource(response) &&
        !guards->allow_top_navigation(uri ? uri : "")) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  // A request without an address reaches the guards as an empty string; building a std::string
  // from null would be undefined.
  std::string uri = webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
  guint modifiers = webkit_navigation_action_get_modifiers(action);
  bool link =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  // A link clicked with Ctrl or Shift held arrives as an ordinary navigation, so it is recognised
  // by its modifiers and treated like a request for a new window.
  bool wants_new = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                   (link && (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0);
  if (wants_new) {
    // The load is dropped in this view whether or not on_new_window is set; the callback gets the
    // address and whether a link click caused it.
    webkit_policy_decision_ignore(decision);
    if (guards->on_new_window) guards->on_new_window(NewWindowRequest{uri, link});
    return TRUE;
  }
  if (guards->allow_navigation && !guards->allow_navigation(uri)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// Loads without a response (about:blank, about:srcdoc) reach the top frame unseen by the response
// check: the load that starts is stopped before it replaces the page.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* guards = static_cast<WindowGuards*>(data);
  if (event != WEBKIT_LOAD_STARTED || !guards->allow_top_navigation) return;
  const char* uri = webkit_web_view_get_uri(view);
  if (!guards->allow_top_navigation(uri ? uri : "")) webkit_web_view_stop_loading(view);
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // no page opens browser windows
}

// Shared by the four drag handlers of one view. GTK delivers the file list in a signal of its own,
// so paths keeps it for the motion and drop events. inside tells the first motion of a drag from
// the later ones.
struct DropState {
  Window* window;
  App* app;
  std::vector<std::string> paths;
  bool inside = false;
};

std::vector<std::string> uris_to_paths(gchar** uris) {
  std::vector<std::string> out;
  for (gchar** u = uris; u && *u; ++u) {
    gchar* path = g_filename_from_uri(*u, nullptr, nullptr);
    if (path) {
      out.emplace_back(path);
      g_free(path);
    }
  }
  return out;
}

// A drag that began in this program (the page's own drag and drop) drops no files on the window.
bool from_this_program(GdkDragContext* context) {
  return gtk_drag_get_source_widget(context) != nullptr;
}

void on_drag_data(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                  guint, gpointer user) {
  if (from_this_program(context)) return;
  auto* st = static_cast<DropState*>(user);
  // Null when the data holds no URI list; the stored paths then stay as they are. The array
  // belongs to the caller and is freed here.
  gchar** uris = gtk_selection_data_get_uris(data);
  if (uris) {
    st->paths = uris_to_paths(uris);
    g_strfreev(uris);
  }
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint x, gint y, guint, gpointer user) {
  if (from_this_program(context)) return FALSE;
  auto* st = static_cast<DropState*>(user);
  DropEvent ev;
  // The first motion is reported as enter, the next ones as over. The paths may still be empty at
  // enter if the drag data has not arrived yet.
  ev.kind = st->inside ? DropEvent::Kind::over : DropEvent::Kind::enter;
  st->inside = true;
  ev.paths = st->paths;
  ev.x = x;
  ev.y = y;
  st->app->deliver_drop(*st->window, ev);
  // FALSE lets WebKit's own drag handling run as well.
  return FALSE;
}

void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer user) {
  auto* st = static_cast<DropState*>(user);
  // GTK sends leave before drop too; the drop handler below resets the state itself.
  if (!st->inside) return;
  // Only the flag is reset. The paths stay, because on_drag_drop still needs them when this leave
  // comes just before a drop.
  st->inside = false;
  DropEvent ev;
  ev.kind = DropEvent::Kind::leave;
  st->app->deliver_drop(*st->window, ev);
}

gboolean on_drag_drop(GtkWidget*, GdkDragContext* context, gint x, gint y, guint, gpointer user) {
  if (from_this_program(context)) return FALSE;
  auto* st = static_cast<DropState*>(user);
  DropEvent ev;
  ev.kind = DropEvent::Kind::drop;
  ev.paths = st->paths;
  ev.x = x;
  ev.y = y;
  // The state is reset before the event goes out, with the paths already copied into it, so the
  // next drag starts with enter and without old files.
  st->inside = false;
  st->paths.clear();
  st->app->deliver_drop(*st->window, ev);
  return FALSE;
}

}  // namespace

// The token is drawn once for each window, before build_widgets writes it into the page script.
Window::Window(App& app, WindowConfig config)
    : app_(app), config_(std::move(config)), token_(random_token()) {}

Window::~Window() = default;

void Window::build_widgets(WebKitWebContext* context, const WindowGuards& guards) {
  // The signal handlers get the address of this copy, since the caller's object may be gone when
  // they run. The Window must therefore stay at its address while the view can emit signals.
  guards_ = guards;
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window_), config_.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<gint>(config_.width),
                              static_cast<gint>(config_.height));
  // One given side is enough to set the hint; the other becomes 0. A minimum width of 400 alone
  // gives 400 by 0.
  if (config_.min_width || config_.min_height) {
    GdkGeometry geometry{};
    geometry.min_width = static_cast<gint>(config_.min_width.value_or(0));
    geometry.min_height = static_cast<gint>(config_.min_height.value_or(0));
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string origin = app_.context().app_scheme + "://localhost/*";
  const gchar* allow[] = {origin.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(
      user_script(token_, config_.label).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, script);
  // The manager holds its own reference, so this one is given up; the same goes for the manager
  // once the view has it.
  webkit_user_script_unref(script);
  bool automation = std::getenv("PELMAR_AUTOMATION") != nullptr;
  // The context, the content manager and the automation flag can be set only while the view is
  // constructed, hence g_object_new with properties.
  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                   "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Being set is what counts for these variables; even an empty value turns the option on.
  webkit_settings_set_enable_developer_extras(settings, std::getenv("PELMAR_DEVTOOLS") != nullptr);
  if (std::getenv("PELMAR_CONSOLE") != nullptr) {
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  }
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), &guards_);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), &guards_);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), nullptr);
  auto* drop = new DropState{this, &app_, {}, false};
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_drag_data), drop);
  g_signal_connect(view_, "drag-motion", G_CALLBACK(on_drag_motion), drop);
  g_signal_connect(view_, "drag-leave", G_CALLBACK(on_drag_leave), drop);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drag_drop), drop);
  // Hands the DropState to the view, which deletes it when its own data is released, so the drag
  // handlers above can use the raw pointer.
  g_object_set_data_full(G_OBJECT(view_), "pelmar-drop", drop,
                         [](gpointer p) { delete static_cast<DropState*>(p); });
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  // Clearing both pointers sends later calls into their branches for a closed window. The posted
  // function captures the App and a copy of the label, not the Window, which may be gone when it
  // runs.
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* self = static_cast<Window*>(data);
                     self->window_ = nullptr;
                     self->view_ = nullptr;
                     std::string label = self->label();
                     // Leave the signal emission before the window object is freed.
                     self->app_.post_main([app = &self->app_, label] { app->window_gone(label); });
                   }),
                   this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) {
                     auto* self = static_cast<Window*>(data);
                     self->app_.deliver_window_event(*self, WindowEventKind::focused, nullptr);
                     // FALSE lets GTK go on with its own focus handling.
                     return FALSE;
                   }),
                   this);
  std::string url = app_.context().app_scheme + "://localhost/" + config_.page;
  // Comes after the script and the signals, so the first page already has its token and passes the
  // guards.
  webkit_web_view_load_uri(view_, url.c_str());
  gtk_widget_show_all(window_);
}

std::optional<Monitor> Window::current_monitor() const {
  // Without a GDK window, which exists only once the widget is realized, there is no monitor to
  // ask for.
  if (!window_ || !gtk_widget_get_window(window_)) return std::nullopt;
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, gtk_widget_get_window(window_));
  if (!monitor) return std::nullopt;
  GdkRectangle area;
  // The work area leaves out panels and docks and is in GTK units: 1920 by 1050 at scale 2 is
  // reported as 3840 by 2100.
  gdk_monitor_get_workarea(monitor, &area);
  int scale = gdk_monitor_get_scale_factor(monitor);
  Monitor m;
  m.scale = scale;
  m.work_width = static_cast<std::uint32_t>(std::max(0, area.width * scale));
  m.work_height = static_cast<std::uint32_t>(std::max(0, area.height * scale));
  m.work_x = area.x * scale;
  m.work_y = area.y * scale;
  return m;
}

std::optional<Size> Window::outer_size() const {
  if (!window_ || !gtk_widget_get_window(window_)) return std::nullopt;
  GdkRectangle frame;
  // The frame extents include the title bar and borders when the window manager draws them, unlike
  // inner_size.
  gdk_window_get_frame_extents(gtk_widget_get_window(window_), &frame);
  int scale = gtk_widget_get_scale_factor(window_);
  return Size{static_cast<std::uint32_t>(std::max(0, frame.width * scale)),
              static_cast<std::uint32_t>(std::max(0, frame.height * scale))};
}

// Needs no realized window, so it can answer earlier than outer_size.
std::optional<Size> Window::inner_size() const {
  if (!window_) return std::nullopt;
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
  int scale = gtk_widget_get_scale_factor(window_);
  return Size{static_cast<std::uint32_t>(std::max(0, w * scale)),
              static_cast<std::uint32_t>(std::max(0, h * scale))};
}

bool Window::set_inner_size(Size size) {
  if (!window_) return false;
  int scale = std::max(1, gtk_widget_get_scale_factor(window_));
  // Device pixels are divided down to GTK units: 1601 by 1000 at scale 2 asks for 800 by 500,
  // losing the odd pixel. GTK wants sizes above zero, hence the lower bound of 1.
  gtk_window_resize(GTK_WINDOW(window_), std::max<int>(1, static_cast<int>(size.width) / scale),
                    std::max<int>(1, static_cast<int>(size.height) / scale));
  return true;
}

bool Window::center() {
  auto m = current_monitor();
  auto o = outer_size();
  if (!m || !o || !window_) return false;
  int scale = std::max(1, static_cast<int>(m->scale));
  // Half the free space is added in device pixels and the sum is divided for GTK: a work area 3840
  // wide at 0 and a window 1600 wide at scale 2 give (0 + 2240 / 2) / 2 = 560. The casts to int
  // matter, because a window larger than the area makes the difference negative; a position below
  // 0 then becomes 0.
  int x = (m->work_x + (static_cast<int>(m->work_width) - static_cast<int>(o->width)) / 2) / scale;
  int y =
      (m->work_y + (static_cast<int>(m->work_height) - static_cast<int>(o->height)) / 2) / scale;
  gtk_window_move(GTK_WINDOW(window_), std::max(0, x), std::max(0, y));
  return true;
}

bool Window::maximize() {
  if (!window_) return false;
  gtk_window_maximize(GTK_WINDOW(window_));
  return true;
}

bool Window::show() {
  if (!window_) return false;
  gtk_widget_show_all(window_);
  return true;
}

bool Window::unminimize() {
  if (!window_) return false;
  gtk_window_deiconify(GTK_WINDOW(window_));
  return true;
}

bool Window::focus() {
  if (!window_) return false;
  gtk_window_present(GTK_WINDOW(window_));
  return true;
}

bool Window::is_maximized() const {
  return window_ && gtk_window_is_maximized(GTK_WINDOW(window_));
}

std::string Window::title() const {
  // A closed window answers with its configured title, which may differ from the last one shown.
  if (!window_) return config_.title;
  const char* t = gtk_window_get_title(GTK_WINDOW(window_));
  return t ? t : "";
}

void Window::request_close() {
  if (destroyed_) return;
  CloseRequest request;
  // The host is asked first. held is read as soon as the call returns, so a handler has to set it
  // before then.
  app_.deliver_window_event(*this, WindowEventKind::close_requested, &request);
  if (request.held) return;
  // A listening page gets the event and the decision: the window stays open until something calls
  // destroy. Without a listener it closes at once.
  if (page_listens("shell://close-requested")) {
    (void)app_.emit_to(label(), "shell://close-requested", nullptr);
    return;
  }
  destroy();
}

void Window::destroy() {
  if (destroyed_) return;
  // Set before gtk_widget_destroy, which emits the destroy signal during the call, so that a
  // nested close or destroy returns early.
  destroyed_ = true;
  if (window_) {
    gtk_widget_destroy(window_);  // the destroy signal removes the window from the app
  } else {
    // Without a widget no destroy signal will come, so the App is told from here.
    std::string l = label();
    app_.post_main([app = &app_, l] { app->window_gone(l); });
  }
}

void Window::evaluate(const std::string& script) {
  if (!view_) return;
  // No callback is given, so the script's result and its errors are not reported to the caller.
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

// done is called once: right here when the page is gone, otherwise later from the main loop with
// the PNG bytes or a message.
void Window::snapshot_png(
    std::function<void(std::expected<std::vector<std::uint8_t>, std::string>)> done) {
  if (!view_) {
    done(std::unexpected(std::string("The window has no page to capture.")));
    return;
  }
  // The C callback can carry only a pointer, so the function moves to the heap; the unique_ptr in
  // the callback takes it back and frees it on both paths.
  auto* boxed = new std::function<void(std::expected<std::vector<std::uint8_t>, std::string>)>(
      std::move(done));
  webkit_web_view_get_snapshot(
      view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(std::expected<std::vector<std::uint8_t>, std::string>)>>
            cb(static_cast<
                std::function<void(std::expected<std::vector<std::uint8_t>, std::string>)>*>(data));
        GError* error = nullptr;
        cairo_surface_t* surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!surface) {
          std::string msg = error ? error->message : "snapshot failed";
          if (error) g_error_free(error);
          (*cb)(std::unexpected(msg));
          return;
        }
        std::vector<std::uint8_t> png;
        // cairo hands over the PNG in pieces, and each is appended to the vector given as closure.
        cairo_surface_write_to_png_stream(
            surface,
            [](void* closure, const unsigned char* bytes, unsigned int length) {
              auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
              out->insert(out->end(), bytes, bytes + length);
              return CAIRO_STATUS_SUCCESS;
            },
            &png);
        cairo_surface_destroy(surface);
        (*cb)(std::move(png));
      },
      boxed);
}

// A count instead of a flag, because a page may listen to one event several times: on, on, off
// leaves 1 and the page still listens. An off too many stays at 0. A new event starts at 0.
void Window::page_listen(const std::string& event, bool on) {
  int& count = page_listeners_[event];
  count = on ? count + 1 : std::max(0, count - 1);
}

bool Window::page_listens(const std::string& event) const {
  // find leaves the map unchanged, so asking about an unknown event adds no entry.
  auto it = page_listeners_.find(event);
  return it != page_listeners_.end() && it->second > 0;
}

}  // namespace pelmar::shell
