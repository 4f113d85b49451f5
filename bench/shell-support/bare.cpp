// The reference of the shell benchmarks: a bare GTK + WebKitGTK window whose page comes from a
// custom scheme. "startup": prints the milliseconds to the page's first paint and exits.
// "ipc N": the page fetches a constant answer N times and prints round trips per second.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

// Serves a page from a custom scheme handler and lets the page's own script drive the measurement.
// The script calls back to `/done`, either on its first animation frame or after a series of
// `/ping` requests, and that request prints the result and ends the main loop. The start time is a
// static initialised before `main`, so startup figures include GTK and WebKit setup.
static const auto kStart = std::chrono::steady_clock::now();
static std::string g_mode = "startup";
static int g_count = 2000;

// The stream gets its own copy of the body, released with g_free, because `body` may be gone
// before WebKit has read it. The local stream reference is dropped once the request has been
// finished with it.
static void answer(WebKitURISchemeRequest* request, const std::string& body, const char* type) {
  GInputStream* s =
      g_memory_input_stream_new_from_data(g_strdup(body.c_str()), body.size(), g_free);
  webkit_uri_scheme_request_finish(request, s, body.size(), type);
  g_object_unref(s);
}

static void on_request(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path == "/ping") return answer(request, "null", "application/json");
  if (path.rfind("/done", 0) == 0) {
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - kStart)
                    .count();
    // Startup mode requests plain `/done`, five characters long, where substr(6) would throw. The
    // other mode sends a rate, so `/done/1234.5` prints 1234.5.
    if (g_mode == "startup")
      std::printf("BARE_BOOTED %.3f\n", ms);
    else
      std::printf("BARE_RATE %s\n", path.substr(6).c_str());
    std::fflush(stdout);
    answer(request, "null", "application/json");
    // Quitting from an idle callback lets this handler return with its reply handed over before
    // the loop ends.
    g_idle_add(
        [](gpointer) -> gboolean {
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        nullptr);
    return;
  }
  // Any other path gets the page. Its ping loop awaits each answer before sending the next, so
  // 2000 pings in 0.5 s report 4000.0.
  std::string script =
      g_mode == "startup"
          ? "requestAnimationFrame(()=>fetch('bare://localhost/done'))"
          : "(async()=>{const n=" + std::to_string(g_count) +
                ";const t=performance.now();for(let i=0;i<n;i++){await (await "
                "fetch('bare://localhost/ping',{method:'POST',headers:{'Content-Type':'application/"
                "json'},body:'{}'})).json();}const "
                "r=n/((performance.now()-t)/1000);fetch('bare://localhost/done/"
                "'+r.toFixed(1));})()";
  answer(request, "<!doctype html><html><body><script>" + script + "</script></body></html>",
         "text/html");
}

int main(int argc, char** argv) {
  if (argc > 1) g_mode = argv[1];
  if (argc > 2) g_count = std::atoi(argv[2]);
  gtk_init(&argc, &argv);
  WebKitWebContext* ctx = webkit_web_context_new_ephemeral();
  // The scheme has to be registered before the view loads its first address from it.
  webkit_web_context_register_uri_scheme(ctx, "bare", on_request, nullptr, nullptr);
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(ctx);
  webkit_security_manager_register_uri_scheme_as_secure(sec, "bare");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, "bare");
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 1280, 800);
  GtkWidget* view = webkit_web_view_new_with_context(ctx);
  gtk_container_add(GTK_CONTAINER(win), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/");
  gtk_widget_show_all(win);
  gtk_main();
  return 0;
}
