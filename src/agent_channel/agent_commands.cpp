/*
 * Connects the assistant commands and the shell's close and exit events to one shared
 * `AgentManager` kept in the app's state. A command looks the manager up, passes its arguments to
 * the hub or the session code, and turns the outcome into a reply or a failure through the small
 * helpers at the top. Commands that have to await something are coroutines, and the others answer
 * directly. The manager must be registered with the app before `agent_setup` runs, because set-up
 * fills in its runtime and gives its hub the sink that carries editor events to a window.
 */
#include "agent_channel/agent_commands.h"

#include <cstdio>

#include "agent_channel/editor_context.h"
#include "platform/known_folders.h"

namespace pelmar {
namespace {

using agent::AgentManager;
using agent::EditorContext;

CommandResult context_reply(const EditorContext& c) { return reply(agent::editor_context_json(c)); }

// Turns a hub result into a command answer: an error becomes a failure with the hub's own text, an
// `EditorContext` is sent back as JSON, and a success of another type is answered with null, its
// value dropped.
template <class T>
CommandResult from(const std::expected<T, std::string>& r) {
  if (!r) return fail(r.error());
  // The branch is chosen at compile time, so `T` may also be void: `*r` is then never passed to
  // `context_reply`.
  if constexpr (std::is_same_v<T, EditorContext>)
    return context_reply(*r);
  else
    return reply(nullptr);
}

// Hands out shared ownership, so a coroutine that keeps the pointer in a local also keeps the
// manager and its hub alive while it is suspended. The result is null when no manager was
// registered, and callers test for that first.
std::shared_ptr<AgentManager> manager_of(const CommandCall& call) {
  return call.state<AgentManager>();
}

constexpr const char* kStateUnavailable = "Assistant channel state unavailable";

// The returned check refers to `app` and does not own it, so it must not outlive the app. The
// commands below use it up before their first `co_await`.
agent::ScopeAllows scope_of(shell::App& app) {
  return [&app](const std::string& path) { return app.fs_scope().is_allowed(path); };
}

// Fills the synchronous runner and leaves the asynchronous one empty; `async_command` does the
// reverse. Both attach the same main-window sentence, so a command added through either helper
// carries the same refusal text.
CommandSpec sync_command(std::string name, std::vector<ArgSpec> args, SyncCommand run) {
  return CommandSpec{std::move(name), std::move(args),
                     false,           sentence(agent::kMainWindowOnly),
                     std::move(run),  {}};
}

CommandSpec async_command(std::string name, std::vector<ArgSpec> args, AsyncCommand run) {
  return CommandSpec{std::move(name), std::move(args), false, sentence(agent::kMainWindowOnly), {},
                     std::move(run)};
}

}  // namespace

// Only builds the path; nothing is created on disk here. When the local data folder can't be
// determined, its error is passed on unchanged.
std::expected<std::string, std::string> agent_channel_folder(const shell::App& app) {
  auto base = platform::local_app_data_dir();
  if (!base) return std::unexpected(base.error());
  return *base + "/" + app.context().identifier + "/agent";
}

std::shared_ptr<AgentManager> make_agent_manager_record() {
  return std::make_shared<AgentManager>(agent::agent_manager_state_new({}));
}

void agent_setup(shell::App& app) {
  auto m = app.state<AgentManager>();
  if (!m) return;
  // Session and heartbeat work started by later commands relies on this manager, so the executors
  // are attached before anything else in set-up.
  m->control->runtime = agent::AgentRuntime{app.runtime().io().get_executor(),
                                            app.runtime().blocking_pool().get_executor()};
  // Neither an unknown folder nor a failed clean-up stops set-up: the sink below is installed in
  // both cases.
  if (auto folder = agent_channel_folder(app)) {
    if (!probe_discovery_record(*folder, std::nullopt)) {
      std::fputs("The old private assistant session could not be cleaned up safely.\n", stderr);
      std::fflush(stderr);
    }
  }
  // The sink holds a plain reference to `app`, so the hub must not send events once the app is
  // gone. The hub's callback order is event, payload, label, whereas `emit_to` takes the label
  // first.
  agent::hub_set_event_sink(
      *m->hub,
      agent::agent_event_sink(
          [&app](const std::string& event, const nlohmann::ordered_json& payload,
                 const std::string& label) { return app.emit_to(label, event, payload); }));
}

void agent_window_event(shell::App& app, shell::Window& window, shell::WindowEventKind kind,
                        shell::CloseRequest* close) {
  // Other window events leave here untouched, and so does a close request that arrives without an
  // object to hold.
  if (kind != shell::WindowEventKind::close_requested || close == nullptr) return;
  auto m = app.state<AgentManager>();
  if (m && agent::agent_close_request_handler(*m, window.label())) close->hold();
}

void agent_run_event(shell::App& app, shell::RunEventKind kind, shell::ExitRequest* request) {
  if (kind != shell::RunEventKind::exit_requested || request == nullptr) return;
  auto m = app.state<AgentManager>();
  if (!m) return;
  // The handler also receives a way to request an exit itself, because the request at hand is held
  // whenever it returns true.
  if (agent::agent_exit_requested(*m, [&app](int code) { app.request_exit(code); }))
    request->hold();
}

void register_agent_commands(CommandTable& table) {
  // A spec the table rejects costs one line on standard error, and registration goes on with the
  // remaining commands.
  auto add = [&table](CommandSpec spec) {
    auto ok = table.add(std::move(spec));
    if (!ok) std::fprintf(stderr, "%s\n", ok.error().c_str());
  };

  // Switching on and switching off take the same path; only the flag differs. The lambda has no
  // captures, and `call` is taken by value, so everything the coroutine needs lives in its own
  // frame across the await.
  add(async_command("agent_set_enabled", {arg_bool("enabled")},
                    [](CommandCall call) -> asio::awaitable<CommandResult> {
                      auto m = manager_of(call);
                      if (!m) co_return fail(kStateUnavailable);
                      auto folder = agent_channel_folder(call.app());
                      if (!folder) co_return fail(folder.error());
                      auto switching = agent::open_private_session(*m, *folder, std::nullopt,
                                                                   call.boolean("enabled"));
                      // The awaitable can be moved but not copied, hence the `std::move`. `m` and
                      // `folder` stay in the frame until the switch has finished.
                      auto status = co_await std::move(switching);
                      if (!status) co_return fail(status.error());
                      co_return reply(*status);
                    }));

  add(async_command("agent_set_project", {arg_text("project").optional()},
                    [](CommandCall call) -> asio::awaitable<CommandResult> {
                      auto m = manager_of(call);
                      if (!m) co_return fail(kStateUnavailable);
                      std::optional<std::string> project = call.opt_text("project");
                      // Without a project there is no folder to check, and the hub is given an
                      // empty optional, which is how the page lets go of its current project.
                      if (project) {
                        auto scope = scope_of(call.app());
                        auto checked = agent::check_project_folder(*project, scope);
                        if (!checked) co_return fail(checked.error());
                      }
                      agent::EditorHub& hub = *m->hub;
                      // Capturing by reference is sound because the coroutine stays suspended,
                      // with `hub` and `project` in its frame, until the step has run. `m` keeps
                      // the hub itself alive meanwhile.
                      auto step = [&hub, &project] {
                        return agent::hub_change_project_lease(hub, project);
                      };
                      auto r = co_await call.blocking(step);
                      // Reached after a successful change only, so a refused or failed project
                      // doesn't start the heartbeat.
                      if (r) agent::ensure_heartbeat_loop(*m);
                      co_return from(r);
                    }));

  add(async_command("agent_open_read_only", {arg_text("project")},
                    [](CommandCall call) -> asio::awaitable<CommandResult> {
                      auto m = manager_of(call);
                      if (!m) co_return fail(kStateUnavailable);
                      auto scope = scope_of(call.app());
                      // The folder needs the same grant as a writable project, although no lock is
                      // kept for it. The hub is then given the path returned by the check, not the
                      // text sent by the page.
                      auto canonical = agent::check_project_folder(call.text("project"), scope);
                      if (!canonical) co_return fail(canonical.error());
                      agent::EditorHub& hub = *m->hub;
                      std::string folder = *canonical;
                      auto step = [&hub, &folder] {
                        return agent::hub_open_read_only(hub, folder);
                      };
                      auto r = co_await call.blocking(step);
                      co_return from(r);
                    }));

  add(async_command("agent_set_unsaved_project", {arg_text("title"), arg_text("reuse").optional()},
                    [](CommandCall call) -> asio::awaitable<CommandResult> {
                      auto m = manager_of(call);
                      if (!m) co_return fail(kStateUnavailable);
                      agent::EditorHub& hub = *m->hub;
                      std::string title = call.text("title");
                      std::optional<std::string> reuse = call.opt_text("reuse");
                      auto step = [&hub, &title, &reuse] {
                        return agent::hub_set_unsaved_project(hub, title, reuse);
                      };
                      auto r = co_await call.blocking(step);
                      co_return from(r);
                    }));

  // The hub call here yields a context directly and has no error to pass on, so `from` isn't
  // needed.
  add(sync_command(
      "agent_set_unsaved_title", {arg_text("title")}, [](CommandCall& call) -> CommandResult {
        auto m = manager_of(call);
        if (!m) return fail(kStateUnavailable);
        return context_reply(agent::hub_set_unsaved_title(*m->hub, call.text("title")));
      }));

  add(async_command("agent_assert_lease", {arg_uint("generation")},
                    [](CommandCall call) -> asio::awaitable<CommandResult> {
                      auto m = manager_of(call);
                      if (!m) co_return fail(kStateUnavailable);
                      agent::EditorHub& hub = *m->hub;
                      std::uint64_t generation = call.unsigned_integer("generation");
                      // `generation` is captured by value, being a plain number, while the hub is
                      // still shared by reference.
                      auto step = [&hub, generation] {
                        return agent::hub_assert_lease(hub, generation);
                      };
                      auto r = co_await call.blocking(step);
                      co_return from(r);
                    }));

  add(sync_command("agent_set_applying", {arg_uint("generation"), arg_bool("applying")},
                   [](CommandCall& call) -> CommandResult {
                     auto m = manager_of(call);
                     if (!m) return fail(kStateUnavailable);
                     return from(agent::hub_set_applying(
                         *m->hub, call.unsigned_integer("generation"), call.boolean("applying")));
                   }));

  add(sync_command("agent_report_saved", {arg_uint("generation"), arg_bool("saved")},
                   [](CommandCall& call) -> CommandResult {
                     auto m = manager_of(call);
                     if (!m) return fail(kStateUnavailable);
                     return from(agent::hub_report_saved(
                         *m->hub, call.unsigned_integer("generation"), call.boolean("saved")));
                   }));

  add(sync_command("agent_prepare_close", {}, [](CommandCall& call) -> CommandResult {
    auto m = manager_of(call);
    if (!m) return fail(kStateUnavailable);
    return from(agent::hub_prepare_close(*m->hub));
  }));

  add(sync_command("agent_cancel_close", {}, [](CommandCall& call) -> CommandResult {
    auto m = manager_of(call);
    if (!m) return fail(kStateUnavailable);
    // Cancelling reports no outcome, so the page gets null whether or not a close was being
    // prepared.
    agent::hub_cancel_close(*m->hub);
    return reply(nullptr);
  }));

  add(sync_command("agent_finish_close", {}, [](CommandCall& call) -> CommandResult {
    auto m = manager_of(call);
    if (!m) return fail(kStateUnavailable);
    // The check comes before the window lookup, so a refusal by the hub leaves the window alone.
    // Only when both succeed is the window asked to close, and the page still gets its answer.
    if (auto ok = agent::hub_finish_close_check(*m->hub); !ok) return fail(ok.error());
    shell::Window* main = call.app().window(kMainWindow);
    if (main == nullptr) return fail("The main window is not open.");
    main->request_close();
    return reply(nullptr);
  }));

  // Completes a request that the hub sent to the page as an event: `id` must be the one from that
  // event. An id that isn't waiting, such as "nope" in the tests, comes back as a failure.
  add(sync_command("agent_reply", {arg_text("id"), arg_any("result")},
                   [](CommandCall& call) -> CommandResult {
                     auto m = manager_of(call);
                     if (!m) return fail(kStateUnavailable);
                     auto ok = agent::hub_deliver_reply(*m->hub, call.text("id"),
                                                        agent::to_sorted_json(call.json("result")));
                     if (!ok) return fail(ok.error());
                     return reply(nullptr);
                   }));
}

}  // namespace pelmar
