/* The reference: a bare WebKitGTK window that loads one small page and says when it has run. */
#include <stdio.h>
#include <webkit2/webkit2.h>

/* Opens a GTK window whose page posts a script message from an animation frame callback; the
   handler prints the ready line and quits the main loop, which lets main return. */
static void on_message(WebKitUserContentManager* m, WebKitJavascriptResult* r, gpointer data) {
  (void)m;
  (void)r;
  (void)data;
  printf("BARE_READY\n");
  /* Piped standard output is fully buffered, so without the flush a waiting reader would not see
     the line until exit. */
  fflush(stdout);
  gtk_main_quit();
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  /* The signal detail, the registered name and the page's messageHandlers entry must all match, or
     gtk_main keeps running. */
  g_signal_connect(manager, "script-message-received::ready", G_CALLBACK(on_message), NULL);
  webkit_user_content_manager_register_script_message_handler(manager, "ready");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(manager);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(
      WEBKIT_WEB_VIEW(view),
      "<!doctype html><html><body><h1>Pelmar</h1><script>"
      "requestAnimationFrame(() => window.webkit.messageHandlers.ready.postMessage(1));"
      "</script></body></html>",
      "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
