// A person dragging files from a file manager onto a window, for whole-app tests: a small GTK
// window offers the files' URIs as "text/uri-list", and the pointer is moved and pressed through
// the X test extension, so the target window receives a real XDND drag and drop.
//
//   pelmar_drag_source WINDOW_TITLE FILE...
//   pelmar_drag_source --within WINDOW_TITLE X1 Y1 X2 Y2
//
// Once the pointer is over the middle of the target window it prints "over" and waits for one line
// on stdin (or its end) before releasing the button. Exits 0 when the target accepted the drop.
// With --within the drag starts inside the window itself, at X1,Y1 of the window, and ends at
// X2,Y2.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Drag {
  std::vector<std::string> uris;
  std::string title;
  GtkWidget* source = nullptr;
  std::atomic<bool> started{false};
  std::atomic<int> outcome{-1};  // -1 running, 0 dropped, 1 refused or failed
};

Window find_window(Display* d, Window w, const char* title) {
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    bool same = std::strcmp(name, title) == 0;
    XFree(name);
    XWindowAttributes a;
    if (same && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
  }
  Window root, parent, *kids = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < n && !found; i++) found = find_window(d, kids[i], title);
  if (kids) XFree(kids);
  return found;
}

bool centre_of(Display* d, Window w, int& x, int& y) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a)) return false;
  Window child;
  if (!XTranslateCoordinates(d, w, DefaultRootWindow(d), a.width / 2, a.height / 2, &x, &y, &child))
    return false;
  return true;
}

void move(Display* d, int x, int y) {
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  XSync(d, False);
  usleep(30000);
}

void glide(Display* d, int x0, int y0, int x1, int y1, int steps) {
  for (int i = 1; i <= steps; i++) move(d, x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
}

// Runs on its own X connection so the GTK loop keeps answering the drag meanwhile.
int drive(Drag& drag) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 3;
  Window target = 0, source = 0;
  for (int i = 0; i < 300 && !(target && source); i++) {
    target = find_window(d, DefaultRootWindow(d), drag.title.c_str());
    source = find_window(d, DefaultRootWindow(d), "Drag source");
    if (!(target && source)) usleep(100000);
  }
  int tx = 0, ty = 0, sx = 0, sy = 0;
  if (!target || !source || !centre_of(d, target, tx, ty) || !centre_of(d, source, sx, sy)) {
    XCloseDisplay(d);
    return 4;
  }
  XRaiseWindow(d, source);
  XSync(d, False);
  usleep(300000);
  move(d, sx, sy);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XSync(d, False);
  usleep(100000);
  // Past GTK's drag threshold inside the source first, then across to the target.
  glide(d, sx, sy, sx + 20, sy + 20, 5);
  glide(d, sx + 20, sy + 20, tx, ty, 25);
  std::cout << (drag.started ? "over" : "not-started") << std::endl;
  std::string line;
  std::getline(std::cin, line);
  // The target answers each position; a few more keep its last answer current.
  glide(d, tx, ty, tx + 6, ty + 6, 3);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XSync(d, False);
  for (int i = 0; i < 200 && drag.outcome < 0; i++) usleep(50000);
  XCloseDisplay(d);
  return drag.outcome == 0 ? 0 : 1;
}

// A drag of the window's own content: only the pointer moves; the window is its own drag source.
int drag_within(const char* title, int x1, int y1, int x2, int y2) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 3;
  Window target = 0;
  for (int i = 0; i < 300 && !target; i++) {
    target = find_window(d, DefaultRootWindow(d), title);
    if (!target) usleep(100000);
  }
  int ox = 0, oy = 0;
  Window child;
  if (!target || !XTranslateCoordinates(d, target, DefaultRootWindow(d), 0, 0, &ox, &oy, &child)) {
    XCloseDisplay(d);
    return 4;
  }
  move(d, ox + x1, oy + y1);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XSync(d, False);
  usleep(100000);
  glide(d, ox + x1, oy + y1, ox + x1 + 12, oy + y1 + 12, 4);
  glide(d, ox + x1 + 12, oy + y1 + 12, ox + x2, oy + y2, 20);
  std::cout << "over" << std::endl;
  std::string line;
  std::getline(std::cin, line);
  glide(d, ox + x2, oy + y2, ox + x2 + 2, oy + y2 + 2, 2);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XSync(d, False);
  usleep(300000);
  XCloseDisplay(d);
  return 0;
}

void on_begin(GtkWidget*, GdkDragContext*, gpointer p) { static_cast<Drag*>(p)->started = true; }

void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer p) {
  auto* self = static_cast<Drag*>(p);
  std::vector<gchar*> uris;
  for (auto& uri : self->uris) uris.push_back(uri.data());
  uris.push_back(nullptr);
  gtk_selection_data_set_uris(data, uris.data());
}

gboolean on_failed(GtkWidget*, GdkDragContext*, GtkDragResult, gpointer p) {
  static_cast<Drag*>(p)->outcome = 1;
  return TRUE;
}

// GTK emits "drag-failed" before this when the target refused.
void on_end(GtkWidget*, GdkDragContext*, gpointer p) {
  int running = -1;
  static_cast<Drag*>(p)->outcome.compare_exchange_strong(running, 0);
}

gboolean quit(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::strcmp(argv[1], "--within") == 0) {
    return drag_within(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                       std::atoi(argv[6]));
  }
  if (argc < 3) {
    std::cerr << "usage: " << argv[0] << " WINDOW_TITLE FILE...\n";
    return 2;
  }
  gtk_init(&argc, &argv);
  Drag drag;
  drag.title = argv[1];
  for (int i = 2; i < argc; i++) {
    gchar* uri = g_filename_to_uri(argv[i], nullptr, nullptr);
    if (!uri) return 2;
    drag.uris.emplace_back(uri);
    g_free(uri);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 120, 120);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  drag.source = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(drag.source), gtk_label_new("file"));
  gtk_container_add(GTK_CONTAINER(window), drag.source);
  gtk_drag_source_set(drag.source, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
  gtk_drag_source_add_uri_targets(drag.source);
  g_signal_connect(drag.source, "drag-begin", G_CALLBACK(on_begin), &drag);
  g_signal_connect(drag.source, "drag-data-get", G_CALLBACK(on_data_get), &drag);
  g_signal_connect(drag.source, "drag-failed", G_CALLBACK(on_failed), &drag);
  g_signal_connect(drag.source, "drag-end", G_CALLBACK(on_end), &drag);
  gtk_widget_show_all(window);

  int code = 1;
  std::thread driver([&] {
    code = drive(drag);
    g_idle_add(quit, nullptr);
  });
  gtk_main();
  driver.join();
  return code;
}
