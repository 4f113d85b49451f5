/*
 * Takes the process from its arguments to its exit status. run_app_inner builds the application
 * context and then asks for the single-instance lock; a second instance passes its file on and
 * ends before GTK is started. The first instance fills the state records from its own arguments,
 * wires its handlers into the builder and enters the run loop. setup_app, run as the builder's
 * setup step, opens the main window and starts the listener through which later instances deliver
 * files. Own arguments and later hand-overs meet in the same PendingStartupArchive and
 * CourseFileState records.
 */
#include "lib.h"

#include <gtk/gtk.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "agent_channel/agent_commands.h"
#include "agent_channel/manager.h"
#include "agent_channel/user_only.h"
#include "archive_commands.h"
#include "archive_reveal.h"
#include "assistant_workspace.h"
#include "beta_notice.h"
#include "course_file.h"
#include "course_file_recent.h"
#include "drop_import.h"
#include "extract_commands.h"
#include "feedback_service.h"
#include "file_hash.h"
#include "file_splice.h"
#include "import_destination.h"
#include "kvw_service.h"
#include "platform/instance_guard.h"
#include "platform/known_folders.h"
#include "preview_asset_access.h"
#include "preview_browser.h"
#include "preview_frame.h"
#include "publish_package.h"
#include "shell/opener.h"
#include "shell/painting.h"
#include "system_fonts.h"
#include "window_config.h"
#include "window_guards.h"

namespace pelmar {

// Has to run before the first dispatch; run_app_inner calls it once, on its static table, before
// it installs the invoke handler.
void register_all_commands(CommandTable& table) {
  register_system_font_commands(table);
  register_course_file_commands(table);
  register_file_hash_commands(table);
  register_file_splice_commands(table);
  register_recent_course_commands(table);
  register_drop_import_commands(table);
  register_extract_commands(table);
  register_import_destination_commands(table);
  register_preview_asset_commands(table);
  register_preview_browser_commands(table);
  register_agent_commands(table);
  register_archive_commands(table);
  register_kvw_commands(table);
  register_beta_notice_commands(table);
  register_feedback_commands(table);
  register_reveal_saved_package_command(table);
  register_publish_package_commands(table);
  register_assistant_workspace_commands(table);
}

namespace {

// Tests only what follows the last dot of the file name, in lower case: "Unit.TAR.GZ" is looked up
// as "gz". A name without a dot is no archive, and a list entry can match only if it is lower case
// and holds no dot itself.
bool has_archive_extension(const std::string& path) {
  std::string name = file_name_of(path);
  auto dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string ext = name.substr(dot + 1);
  // The cast matters for bytes above 127: where char is signed they are negative, and tolower is
  // undefined for those.
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& e : startup_archive_extensions()) {
    if (ext == e) return true;
  }
  return false;
}

// With base "/data" and identifier "a.b" this gives "/data/a.b/launch". Without a base folder
// there is no hand-over folder, and a second instance can then only raise the first one's window.
std::optional<std::string> resolve_launch_dir(const std::string& identifier) {
  auto base = platform::local_app_data_dir();
  if (!base) return std::nullopt;
  return *base + "/" + identifier + "/launch";
}

// Unlike resolve_launch_dir this always gives a path, so the lock can be tried even without a base
// folder; setup_app has no such fallback and returns the error.
std::string local_data_folder(const std::string& identifier) {
  auto base = platform::local_app_data_dir();
  return (base ? *base : std::string("/tmp")) + "/" + identifier;
}

void bring_main_window_forward(shell::App& app) {
  if (shell::Window* w = app.window(kMainWindowLabel)) {
    (void)w->show();
    (void)w->unminimize();
    (void)w->focus();
  }
}

// Carries the results of the instance check into the setup handler. The shared pointer keeps the
// listener's descriptors open as long as a copy of this lives.
struct SetupCapture {
  std::optional<std::string> launch_dir;
  std::shared_ptr<platform::ActivationState> activation;
};

// Expects AgentManager to be managed already, since the event sink is attached only if that state
// is found. The window is created before the listener starts, so an activation has something to
// raise. A returned error stops the set-up at that step.
std::expected<void, std::string> setup_app(shell::App& app, const SetupCapture& capture) {
  auto base = platform::local_app_data_dir();
  if (!base) return std::unexpected(base.error());
  std::string folder = *base + "/" + app.context().identifier;
  if (auto ok = app.manage(std::make_shared<RecentCourseFolders>(folder + "/" + kRecentFileName));
      !ok)
    return ok;
  // A failed clean-up is reported but does not stop the start.
  if (auto ok = probe_discovery_record(folder + "/agent", std::nullopt); !ok) {
    std::fprintf(stderr, "The old private assistant session could not be cleaned up safely.\n");
  }
  if (auto manager = app.state<agent::AgentManager>()) {
    // The sink keeps a plain pointer, so the App must stay at this address for as long as agent
    // events can arrive.
    shell::App* a = &app;
    agent::hub_set_event_sink(
        *manager->hub, agent::agent_event_sink([a](const std::string& event, const Json& payload,
                                                   const std::string& label) {
          return a->emit_to(label, event, payload);
        }));
  }
  const shell::WindowConfig* main = nullptr;
  for (const auto& w : app.context().windows) {
    if (w.label == kMainWindowLabel) {
      main = &w;
      break;
    }
  }
  // The window is described by configuration alone; without an entry under kMainWindowLabel there
  // is nothing to build.
  if (main == nullptr) return std::unexpected(std::string("Missing main window configuration"));
  // The guards go in with create_window, so they apply from the first page load.
  shell::WindowGuards guards;
  guards.allow_navigation = allow_main_navigation;
  guards.allow_top_navigation = allow_top_navigation;
  guards.on_new_window = [](const shell::NewWindowRequest& request) {
    // Only a followed link with an openable address reaches the desktop's opener; other requests
    // for a new window are dropped here.
    if (request.from_link && shell::is_openable_url(request.uri))
      (void)shell::open_url(request.uri);
  };
  auto window = app.create_window(*main, guards);
  if (!window) return std::unexpected(window.error());
  fit_main_window_to_monitor(**window, main->min_width.value_or(0), main->min_height.value_or(0));
  install_browser_menu_guard(**window);
  if (!capture.activation) return {};
  // The callback outlives this call, so it takes its own copy of the folder name.
  std::optional<std::string> launch = capture.launch_dir;
  shell::App* a = &app;
  // The callback runs on the listener thread, not on the GTK main thread.
  return platform::start_activation_listener(capture.activation, [a, launch] {
    if (launch) {
      // Taking the request also deletes its file, so it is acted on once. A signal without a file
      // only raises the window.
      if (auto path = platform::take_open_course_request(*launch)) {
        // The order decides: an archive extension wins, then the course state may accept the path,
        // and only what it declines is tried as an import. A path that none accepts still brings
        // the window forward.
        if (has_archive_extension(*path)) {
          // The page takes the archive again when it hears this.
          auto pending = a->state<PendingStartupArchive>();
          // The path is stored before the event goes out, because the event itself carries no
          // data.
          if (pending && set_pending_startup_archive(*pending, *path)) {
            (void)a->emit_to(kMainWindowLabel, "dunmarrow-open-archive", nullptr);
          }
        } else if (auto state = a->state<CourseFileState>();
                   state && set_pending_startup_course(*state, *path)) {
          (void)a->emit_to(kMainWindowLabel, "dunmarrow-open-course", nullptr);
        } else if (launch_file_candidate(*path, kImportableExtensions)) {
          // A package to import: the page answers it as it answers a dropped one.
          hand_over_as_drop(*a, *path);
        }
      }
    }
    // Window calls belong on the main thread, so they are posted there instead of being made from
    // the listener.
    a->post_main([a] { bring_main_window_forward(*a); });
  });
}

// The order of steps matters: environment first, then the context for its identifier, then the
// lock, and only then GTK and the state. Failures of the context or the build give 101; a
// completed hand-over gives 0.
int run_app_inner(int argc, char** argv) {
  // Before any thread: the web processes inherit the environment.
  shell::choose_page_painting();
  // A full copy is kept because gtk_init may remove its own options from argv.
  std::vector<std::string> args(argv, argv + argc);
  for (const auto& a : args) {
    // setenv must not race with readers in other threads, so this comes before pthread_create.
    if (a == "--automation") setenv("PELMAR_AUTOMATION", "1", 1);
  }
  // The context is built on its own thread with an 8 MiB stack, joined before anything else.
  std::optional<shell::AppContext> context;
  {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8u << 20);
    pthread_t thread;
    // The plus sign turns the lambda into the plain function pointer pthread_create takes. The
    // result is written through out, which stays valid because the thread is joined within this
    // block.
    auto body = +[](void* out) -> void* {
      *static_cast<std::optional<shell::AppContext>*>(out) = build_app_context();
      return nullptr;
    };
    if (pthread_create(&thread, &attr, body, &context) != 0) {
      std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
      return 101;
    }
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
  }
  if (!context) {
    std::fprintf(stderr, "Creating the generated application context failed.\n");
    return 101;
  }
  // Copied because context is moved into the builder further down, while the identifier is still
  // needed.
  const std::string identifier = context->identifier;
  std::optional<std::string> launch_dir = resolve_launch_dir(identifier);
  auto sid = current_user_sid();
  auto acquire = [&]() -> std::expected<std::optional<platform::InstanceGuard>, std::string> {
    if (!sid) return std::unexpected(sid.error());
    std::string folder = local_data_folder(identifier);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::string runtime = private_runtime_dir(folder + "/agent");
    return platform::acquire_instance_lock(
        identifier, *sid, runtime, launch_dir, args, [](const std::string& a) {
          // The first test that accepts the argument supplies the path to hand over; an argument
          // that fails all three is skipped.
          if (auto course = startup_course_from_arg(a)) return course;
          if (auto archive = launch_file_candidate(a, startup_archive_extensions())) return archive;
          return launch_file_candidate(a, kImportableExtensions);
        });
  };
  // This local holds the lock until the function returns, so the lock outlasts the run loop.
  auto guard = acquire();
  if (!guard) {
    std::fprintf(stderr,
                 "Pelmar could not check its local startup lock. Close other Pelmar windows and "
                 "try again.\n");
    return 0;
  }
  if (!*guard) return 0;  // a second instance: handed over and signalled
  SetupCapture capture{launch_dir, (*guard)->shared()};

  // Static storage lets the invoke handler below use the table without capturing it.
  static CommandTable table;
  register_all_commands(table);
  gtk_init(&argc, &argv);
  shell::AppBuilder builder;
  builder.temp_folder([] { return private_temp_dir(); });
  // State records in their fixed order.
  builder.manage(std::make_shared<ExtractionScopes>());
  builder.manage(std::make_shared<ImportDestinations>());
  // The archive and course records are filled from this instance's arguments before they are
  // managed, so they are complete as soon as other code can look them up.
  auto pending_archive = std::make_shared<PendingStartupArchive>();
  pending_archive->path = pending_startup_archive_from_args(args);
  builder.manage(pending_archive);
  auto course_state = std::make_shared<CourseFileState>();
  course_file_state_from_args(*course_state, args);
  builder.manage(course_state);
  builder.manage(std::make_shared<DroppedPaths>());
  builder.manage(preview_copies_new(identifier));
  builder.manage(std::make_shared<FeedbackState>());
  builder.on_drop(on_main_webview_drop);
  register_preview_scheme(builder);
  builder.invoke_handler([](shell::App& app, shell::InvokeCall&& call, shell::Responder respond) {
    return table.dispatch(app, std::move(call), std::move(respond));
  });
  builder.on_window_event([](shell::App& app, shell::Window& window, shell::WindowEventKind kind,
                             shell::CloseRequest* close) {
    // Only close requests matter here, and holding one keeps the window open while the agent side
    // deals with it.
    if (kind != shell::WindowEventKind::close_requested || close == nullptr) return;
    if (auto manager = app.state<agent::AgentManager>()) {
      if (agent::agent_close_request_handler(*manager, window.label())) close->hold();
    }
  });
  builder.setup([capture](shell::App& app) -> std::expected<void, std::string> {
    auto* runtime = &app.runtime();
    // Must come before setup_app, which looks this state up to attach the event sink.
    if (auto ok = app.manage(std::make_shared<agent::AgentManager>(
            agent::agent_manager_state_new(agent::AgentRuntime{
                runtime->io().get_executor(), runtime->blocking_pool().get_executor()})));
        !ok) {
      return ok;
    }
    if (auto ok = app.manage(std::make_shared<PreviewAssetReads>()); !ok) return ok;
    return setup_app(app, capture);
  });
  // Moves the context away; it must not be read after this.
  auto app = builder.build(std::move(*context));
  if (!app) {
    std::fprintf(stderr, "Pelmar native shell failed to start: %s\n", app.error().c_str());
    return 101;
  }
  return (*app)->run([](shell::App& a, shell::RunEventKind kind, shell::ExitRequest* request) {
    if (kind == shell::RunEventKind::exit) {
      // Clean-up waits for the final exit event, since an exit that is merely requested can still
      // be held.
      if (auto copies = a.state<PreviewCopies>()) remove_all_preview_copies(*copies);
      remove_staged_packages();
      return;
    }
    if (kind != shell::RunEventKind::exit_requested || request == nullptr) return;
    auto manager = a.state<agent::AgentManager>();
    if (!manager) return;
    shell::App* ap = &a;
    // If the agent side needs time, the request is held and the callback ends the program later
    // with the given code. Without a manager the exit goes ahead at once.
    if (agent::agent_exit_requested(*manager, [ap](int code) { ap->exit(code); })) request->hold();
  });
}

}  // namespace

int run_app(int argc, char** argv) { return run_app_inner(argc, argv); }

}  // namespace pelmar
