/*
 * Passes addresses and files to the desktop through GIO and reports a failure as a sentence. Paths
 * are turned into file URIs first, so open_url and open_path end in the same launch call.
 * reveal_path asks the file manager over D-Bus and falls back to open_path on the folder.
 */
#include "shell/opener.h"

#include <gio/gio.h>

#include <algorithm>
#include <cctype>

namespace pelmar::shell {

namespace {

std::expected<void, std::string> launch_uri(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    // The message is copied before the error that owns it is freed.
    std::string msg = error ? error->message : "no handler";
    if (error) g_error_free(error);
    return std::unexpected(msg);
  }
  return {};
}

// An empty result means no URI could be made, as for a relative path. g_free accepts null.
std::string file_uri(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string out = uri ? uri : "";
  g_free(uri);
  return out;
}

}  // namespace

bool is_openable_url(const std::string& url) {
  std::string lower = url.substr(0, 8);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0 ||
         lower.rfind("mailto:", 0) == 0 || lower.rfind("tel:", 0) == 0;
}

std::expected<void, std::string> open_url(const std::string& url) {
  if (!is_openable_url(url))
    return std::unexpected("Only web, mail and phone addresses open: " + url);
  return launch_uri(url);
}

std::expected<void, std::string> open_path(const std::string& path) {
  if (path.empty() || path.front() != '/')
    return std::unexpected("The path " + path + " is not absolute.");
  std::string uri = file_uri(path);
  if (uri.empty()) return std::unexpected("The path " + path + " cannot be opened.");
  return launch_uri(uri);
}

std::expected<void, std::string> reveal_path(const std::string& path) {
  std::string uri = file_uri(path);
  if (uri.empty()) return std::unexpected("The path " + path + " cannot be shown.");
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus) {
    const gchar* uris[] = {uri.c_str(), nullptr};
    // The URI list must end in a null pointer. The call blocks its thread for up to 3000 ms.
    GVariant* result = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &error);
    g_object_unref(bus);
    if (result) {
      g_variant_unref(result);
      return {};
    }
  }
  // Set when either the bus or the call failed; both lead to the fallback.
  if (error) g_error_free(error);
  auto slash = path.rfind('/');
  // "/a/b.txt" opens "/a"; for "/b" the slash is at 0, so the root is opened instead of an empty
  // path.
  return open_path(slash == 0 ? std::string("/") : path.substr(0, slash));
}

}  // namespace pelmar::shell
