/*
 * The first test runs the path rules as a table; the second sends the command through the command
 * table to a stub file manager. FileManagerStub starts a private session bus, puts its address in
 * DBUS_SESSION_BUS_ADDRESS, and answers ShowItems on a thread of its own. The test thread reads
 * the recorded URIs through shown(), with a mutex between the two. The stub has to exist before
 * the command runs, so that the session bus named in the environment is the private one.
 */
#include "archive_reveal.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "commands.h"
#include "shell/app.h"

namespace fs = std::filesystem;

namespace pelmar {
namespace {

struct Folder {
  fs::path root;
  Folder() {
    char t[] = "/tmp/pelmar-reveal-XXXXXX";
    root = fs::canonical(::mkdtemp(t));
  }
  ~Folder() { fs::remove_all(root); }
  std::string file(const std::string& name) {
    std::ofstream(root / name) << "PK";
    return (root / name).string();
  }
};

TEST(RevealSavedPackage, PathRules) {
  Folder f;
  const std::string zip = f.file("course.scorm12.zip");
  const std::string upper = f.file("Course.ZIP");
  // The extension is compared whole, so one that merely starts with zip is refused.
  const std::string zipx = f.file("course.ZIPX");
  fs::create_directory(f.root / "folder.zip");
  fs::create_symlink(zip, f.root / "link.zip");
  const std::string gone = (f.root / "deleted.zip").string();
  struct Case {
    std::string path;
    std::optional<std::string> error;
  };
  // The U+0085 literal is split because the b after it would be read as part of the hex escape.
  // The long path has 1 + 4096 + 4 = 4101 bytes, over the limit of 4096.
  const std::vector<Case> cases = {
      {zip, std::nullopt},
      {upper, std::nullopt},
      {zipx, kRevealNotPackage},
      {(f.root / "notes").string(), kRevealNotPackage},
      {"course.zip", kRevealBadPath},
      {f.root.string() + "/a\nb.zip", kRevealBadPath},
      {f.root.string() + "/a\xc2\x85"
                         "b.zip",
       kRevealBadPath},
      {f.root.string() + "/../x.zip", kRevealBadPath},
      {"/" + std::string(4096, 'a') + ".zip", kRevealBadPath},
      {"/tmp/\xff.zip", kRevealBadPath},
      {"", kRevealBadPath},
      {gone, kRevealGone},
      {(f.root / "folder.zip").string(), kRevealGone},
      {(f.root / "link.zip").string(), kRevealGone},
  };
  for (const auto& c : cases) {
    auto result = check_saved_package_path(c.path);
    if (c.error)
      EXPECT_EQ(result ? std::string() : result.error(), *c.error) << c.path;
    else
      EXPECT_TRUE(result.has_value()) << c.path;
  }
}

// A stand-in file manager on a private session bus, recording what it was asked to show.
class FileManagerStub {
 public:
  // With --fork the daemon goes to the background once it has printed its address and pid, so the
  // two lines can be read and pclose returns while the bus keeps running.
  FileManagerStub() {
    FILE* p = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    char line[512] = {};
    if (p && std::fgets(line, sizeof line, p))
      address_ = std::string(line).substr(0, std::strlen(line) - 1);
    if (p && std::fgets(line, sizeof line, p)) pid_ = std::atoi(line);
    if (p) ::pclose(p);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    // ready lives in this frame and the thread holds a reference to it, so the constructor waits
    // until serve has set it, and serve must not use it afterwards.
    std::promise<void> ready;
    auto started = ready.get_future();
    thread_ = std::thread([this, &ready] { serve(ready); });
    started.wait();
  }
  ~FileManagerStub() {
    // The order matters: quitting the loop lets serve release its bus connection, the join waits
    // for that, and only then is the daemon ended.
    if (loop_) g_main_loop_quit(loop_);
    if (thread_.joinable()) thread_.join();
    if (pid_ > 0) ::kill(pid_, SIGTERM);
  }
  std::vector<std::string> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  void serve(std::promise<void>& ready) {
    GMainContext* context = g_main_context_new();
    // GIO delivers calls on a registered object to the context that was thread-default at
    // registration, so the push comes before it.
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
        "<arg type='as' direction='in'/><arg type='s' direction='in'/></method></interface></node>",
        nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
           GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
          auto* stub = static_cast<FileManagerStub*>(self);
          GVariantIter* uris = nullptr;
          const gchar* startup = nullptr;
          g_variant_get(params, "(ass)", &uris, &startup);
          const gchar* uri = nullptr;
          // The &s format borrows each string from the message; push_back makes the copy that
          // outlives it.
          while (g_variant_iter_next(uris, "&s", &uri)) {
            std::lock_guard lock(stub->mutex_);
            stub->shown_.push_back(uri);
          }
          g_variant_iter_free(uris);
          // The reply goes out after the URIs are stored, so a caller that waits for it finds them
          // in shown().
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr,
        nullptr,
        {}};
    // The object is registered before the name is requested, so nobody can reach the name while it
    // has nothing to answer with.
    g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0],
                                      &vtable, this, nullptr, nullptr);
    GVariant* owned = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE,
        3000, nullptr, nullptr);
    if (owned) g_variant_unref(owned);
    ready.set_value();
    g_main_loop_run(loop_);
    g_dbus_node_info_unref(node);
    g_object_unref(bus);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::string address_;
  int pid_ = 0;
  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  std::vector<std::string> shown_;
};

TEST(RevealSavedPackage, ShowsTheFileInTheFileManagerThroughTheCommandTable) {
  Folder f;
  const std::string zip = f.file("My course.scorm12.zip");
  FileManagerStub stub;
  CommandTable table;
  register_reveal_saved_package_command(table);
  auto app = std::move(*shell::AppBuilder().build(shell::AppContext{}, true));
  EXPECT_EQ(
      dispatch_for_test(*app, table, "reveal_saved_package", Json{{"path", zip}}, "preview").json,
      kRevealWindowOnly);
  EXPECT_EQ(dispatch_for_test(*app, table, "reveal_saved_package", Json{{"path", zip + "x"}}).json,
            kRevealNotPackage);
  // Neither refused call may have reached the file manager.
  EXPECT_TRUE(stub.shown().empty());
  EXPECT_TRUE(
      dispatch_for_test(*app, table, "reveal_saved_package", Json{{"path", zip}}).json.is_null());
  // The file manager is given URIs, not paths, so the space arrives as %20.
  EXPECT_EQ(stub.shown(),
            std::vector<std::string>{"file://" + f.root.string() + "/My%20course.scorm12.zip"});
}

}  // namespace
}  // namespace pelmar
