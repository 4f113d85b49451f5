/*
 * Builds the record the shell starts from: identity, one window, page policy, script hashes and
 * the operations the page may call. build_app_context() fills it from the header's constants, the
 * policy text and granted_operations(), and ties the grant to the window by using the same label
 * for both. The two policies are separate literals, so a change to a shared directive has to be
 * made in both by hand.
 */
#include "window_config.h"

namespace pelmar {

// The pieces join into one string, so each directive but the last ends in "; "; without it two
// directives would run together. The desktop page repeats this text in a meta tag, and the tests
// compare the two and check the length.
const char* const kContentSecurityPolicy =
    "default-src 'self'; "
    "connect-src 'self' ipc: http://ipc.localhost; "
    "script-src 'self'; "
    "style-src 'self' 'unsafe-inline'; "
    "img-src 'self' asset: http://asset.localhost blob: data:; "
    "media-src 'self' asset: http://asset.localhost blob: data:; "
    "font-src 'self' asset: http://asset.localhost blob: data:; "
    "object-src 'none'; "
    "frame-src http://dm-preview.localhost dm-preview://localhost; "
    "base-uri 'none'; "
    "form-action 'none'";

// Differs from the policy above only in connect-src, which also admits the development server's
// WebSocket; that entry and its space add 20 characters, taking 412 to 432.
const char* const kDevelopmentContentSecurityPolicy =
    "default-src 'self'; "
    "connect-src 'self' ipc: http://ipc.localhost ws://127.0.0.1:1420; "
    "script-src 'self'; "
    "style-src 'self' 'unsafe-inline'; "
    "img-src 'self' asset: http://asset.localhost blob: data:; "
    "media-src 'self' asset: http://asset.localhost blob: data:; "
    "font-src 'self' asset: http://asset.localhost blob: data:; "
    "object-src 'none'; "
    "frame-src http://dm-preview.localhost dm-preview://localhost; "
    "base-uri 'none'; "
    "form-action 'none'";

// The list is built on the first call and lives until the program ends, so callers can hold the
// reference. Initialisation of a function-local static is thread-safe, so concurrent first calls
// build it once.
const std::vector<std::string>& granted_operations() {
  static const std::vector<std::string> kOps = [] {
    std::vector<std::string> ops;
    // Puts the area name and a dot before each name, which keeps equal names apart: "new" becomes
    // image.new, menu.new and tray.new.
    auto area = [&ops](const char* prefix, std::initializer_list<const char*> names) {
      for (const char* n : names) ops.push_back(std::string(prefix) + "." + n);
    };
    area("app", {"bundle_type", "identifier", "name", "shell_version", "version",
                 "supports_multiple_windows", "register_listener", "remove_listener"});
    area("event", {"emit", "emit_to", "listen", "unlisten"});
    area("image", {"from_bytes", "from_path", "new", "rgba", "size"});
    area("menu", {"new",
                  "append",
                  "prepend",
                  "insert",
                  "remove",
                  "remove_at",
                  "items",
                  "get",
                  "popup",
                  "create_default",
                  "set_as_app_menu",
                  "set_as_window_menu",
                  "text",
                  "set_text",
                  "is_enabled",
                  "set_enabled",
                  "set_accelerator",
                  "set_as_windows_menu",
                  "set_as_help_menu",
                  "is_checked",
                  "set_checked",
                  "set_icon"});
    area("path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                  "resolve_directory"});
    area("resources", {"close"});
    area("tray", {"new", "get_by_id", "remove_by_id", "set_icon", "set_icon_as_template",
                  "set_icon_with_as_template", "set_menu", "set_title", "set_tooltip",
                  "set_visible", "set_show_menu_on_left_click", "set_temp_dir_path"});
    area("webview",
         {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"});
    // The tests pin the full list at 105 distinct names and require window.close, window.hide and
    // window.set_size to be absent, so an addition here has to be matched there.
    area("window", {"activity_name",
                    "available_monitors",
                    "current_monitor",
                    "primary_monitor",
                    "monitor_from_point",
                    "cursor_position",
                    "get_all_windows",
                    "inner_position",
                    "inner_size",
                    "outer_position",
                    "outer_size",
                    "scale_factor",
                    "scene_identifier",
                    "theme",
                    "title",
                    "is_always_on_top",
                    "is_closable",
                    "is_decorated",
                    "is_enabled",
                    "is_focused",
                    "is_fullscreen",
                    "is_maximizable",
                    "is_maximized",
                    "is_minimizable",
                    "is_minimized",
                    "is_resizable",
                    "is_visible",
                    "destroy",
                    "internal_toggle_maximize"});
    area("dialog", {"open", "save"});
    area("fs", {"exists", "mkdir", "open", "read_dir", "read_file", "remove", "rename", "stat",
                "write", "write_file"});
    return ops;
  }();
  return kOps;
}

shell::AppContext build_app_context() {
  shell::AppContext c;
  c.product_name = kProductName;
  c.version = kAppVersion;
  c.identifier = kAppIdentifier;
  c.description = kAppDescription;
  shell::WindowConfig main;
  main.label = kMainWindowLabel;
  main.title = kMainWindowTitle;
  main.page = kMainWindowPage;
  main.width = kMainWindowWidth;
  main.height = kMainWindowHeight;
  main.min_width = kMainWindowMinWidth;
  main.min_height = kMainWindowMinHeight;
  // push_back() stores a copy, so the window's fields have to be set before this line.
  c.windows.push_back(main);
  // is_app_origin() spells out the same scheme, so the two have to change together; otherwise
  // pages under the new scheme would not count as the app's own.
  c.app_scheme = "pelmar";
  c.content_security_policy = kContentSecurityPolicy;
  const shell::AssetTable& assets = shell::embedded_assets();
  // Only the address is kept, so the table must outlive the context.
  c.assets = &assets;
  for (const char* h : assets.script_hashes) c.script_hashes.emplace_back(h);
  c.grants.push_back(shell::PermissionGrant{"default", {kMainWindowLabel}, granted_operations()});
  c.dropped_paths_join_scope = true;
  return c;
}

}  // namespace pelmar
