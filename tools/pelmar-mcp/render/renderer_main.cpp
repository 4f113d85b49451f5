// pelmar-mcp-render: one off-screen WebKitGTK snapshot. Reads a self-contained page on standard
// input, loads it in an off-screen view with an ephemeral data manager and no network, waits for
// the page to say it is ready, and writes the PNG to standard output.
// In message mode the page's one message (a report, image samples) is written instead; in play
// mode the message, a line feed, then the PNG.
// Usage: pelmar-mcp-render <width> <height> <zoom> [message|play]
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

constexpr std::size_t kPageLimit = 64u * 1024u * 1024u;
constexpr const char* kReady = "pelmar-render:ready";
constexpr const char* kFailed = "pelmar-render:failed";

// State of the one capture, shared by the signal handlers through their data pointer. It lives on
// main's stack, which works because main stays inside gtk_main while they run.
struct Run {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // Code 3 stands until a snapshot or a message has been written, so a handler that fails only has
  // to quit the main loop.
  int code = 3;
  bool snapping = false;
  bool play = false;
  std::string message;
};

cairo_status_t write_png(void* closure, const unsigned char* data, unsigned int length) {
  (void)closure;
  // With an item size of 1, fwrite returns bytes, so any shortfall is a failed write. The error
  // status ends the PNG encoding and leaves on_snapshot with code 3.
  return std::fwrite(data, 1, length, stdout) == length ? CAIRO_STATUS_SUCCESS
                                                        : CAIRO_STATUS_WRITE_ERROR;
}

// Finishes the capture that on_title started. Each branch falls through to gtk_main_quit, without
// which main would wait for ever.
void on_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
  auto* run = static_cast<Run*>(data);
  GError* error = nullptr;
  cairo_surface_t* surface =
      webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!surface) {
    std::cerr << "The snapshot failed: " << (error ? error->message : "unknown") << "\n";
    g_clear_error(&error);
  } else if (run->play && run->message.empty()) {
    // Play mode promises a message line before the image, so without a message nothing is written
    // to standard output and the code stays 3.
    std::cerr << "The played slide sent no report.\n";
    cairo_surface_destroy(surface);
  } else {
    // The report must precede the image: a reader splits at the first line feed and takes the rest
    // as PNG bytes.
    if (run->play) std::fputs((run->message + "\n").c_str(), stdout);
    run->code =
        cairo_surface_write_to_png_stream(surface, write_png, nullptr) == CAIRO_STATUS_SUCCESS ? 0
                                                                                               : 3;
    std::fflush(stdout);
    cairo_surface_destroy(surface);
  }
  gtk_main_quit();
}

// Receives what the page posts to the "pelmar" handler. In play mode the text is only held in the
// run, since the loop must go on until the snapshot. In message mode it is printed and the loop
// ends; a value that is not a string also ends it, with code 3.
void on_message(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer data) {
  auto* run = static_cast<Run*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(message);
  if (run->play) {
    // The report waits for the capture; a line feed cannot occur in it, so it ends there.
    if (jsc_value_is_string(value) && run->message.empty()) {
      char* text = jsc_value_to_string(value);
      run->message = text;
      g_free(text);
      // Clearing the text leaves the field empty, so a later message without a line feed can still
      // become the report.
      if (run->message.find('\n') != std::string::npos) run->message.clear();
    }
    return;
  }
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    std::fputs(text, stdout);
    std::fflush(stdout);
    g_free(text);
    run->code = 0;
  }
  gtk_main_quit();
}

void on_title(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* run = static_cast<Run*>(data);
  const char* title = webkit_web_view_get_title(view);
  // The title may change again while the snapshot is pending; the flag keeps a second capture from
  // starting.
  if (!title || run->snapping) return;
  // In message mode the ready title is ignored, because the message ends the run; a failed title
  // still ends it.
  bool scanning = g_object_get_data(G_OBJECT(view), "pelmar-scan") != nullptr;
  if (std::string(title).starts_with(kFailed)) {
    std::cerr << "The slide could not be played:" << (title + std::strlen(kFailed)) << "\n";
    gtk_main_quit();
  } else if (std::string(title) == kReady && !scanning) {
    run->snapping = true;
    webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                                 nullptr, on_snapshot, run);
  }
}

// Only the page itself loads; any navigation or new window is refused.
gboolean on_decide(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                   gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // main loads the page with about:blank as its base address, so this address must pass or the
    // page itself would be refused.
    if (uri && std::string(uri) == "about:blank") {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
  }
  webkit_policy_decision_ignore(decision);
  // TRUE tells WebKit that the decision was made here, so its default handling does not run.
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::cerr << "Usage: pelmar-mcp-render <width> <height> <zoom> [message|play]\n";
    return 2;
  }
  bool scan = argc == 5 && std::string(argv[4]) == "message";
  bool play = argc == 5 && std::string(argv[4]) == "play";
  if (argc == 5 && !scan && !play) return 2;
  // atoi and atof give 0 for text that is not a number, so such arguments fail the range check
  // below.
  int width = std::atoi(argv[1]);
  int height = std::atoi(argv[2]);
  double zoom = std::atof(argv[3]);
  if (width < 1 || height < 1 || width > 2560 || height > 2560 || zoom <= 0 || zoom > 4) return 2;
  std::string page;
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(0, chunk, sizeof chunk);
    if (n <= 0) break;
    page.append(chunk, static_cast<std::size_t>(n));
    // Checked after each append, so the text can pass the limit by at most one chunk before it is
    // refused.
    if (page.size() > kPageLimit) return 2;
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::cerr << "No display is available.\n";
    return 4;
  }
  Run run;
  run.play = play;
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "enable-page-cache", FALSE, "enable-webaudio", FALSE,
      "enable-webgl", FALSE, "enable-media-stream", FALSE,
      "javascript-can-open-windows-automatically", FALSE, "allow-file-access-from-file-urls", FALSE,
      "allow-universal-access-from-file-urls", FALSE, "auto-load-images", TRUE, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (scan || play) {
    webkit_user_content_manager_register_script_message_handler(content, "pelmar");
    g_signal_connect(content, "script-message-received::pelmar", G_CALLBACK(on_message), &run);
  }
  run.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                          settings, "user-content-manager", content, nullptr));
  run.window = gtk_offscreen_window_new();
  gtk_window_set_default_size(GTK_WINDOW(run.window), width, height);
  gtk_widget_set_size_request(GTK_WIDGET(run.view), width, height);
  gtk_container_add(GTK_CONTAINER(run.window), GTK_WIDGET(run.view));
  webkit_web_view_set_zoom_level(run.view, zoom);
  if (scan) g_object_set_data(G_OBJECT(run.view), "pelmar-scan", GINT_TO_POINTER(1));
  g_signal_connect(run.view, "notify::title", G_CALLBACK(on_title), &run);
  g_signal_connect(run.view, "decide-policy", G_CALLBACK(on_decide), nullptr);
  gtk_widget_show_all(run.window);
  // Loaded last: size, zoom and handlers must be in place before the page runs, as a ready title
  // that nobody hears would leave gtk_main waiting.
  webkit_web_view_load_html(run.view, page.c_str(), "about:blank");
  gtk_main();
  return run.code;
}
