#include "lib.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "agent_channel/agent_commands.h"
#include "extract_commands.h"
#include "import_destination.h"
#include "preview_asset_access.h"
#include "preview_frame.h"
#include "window_config.h"

namespace pelmar {

void register_all_commands(CommandTable& table) {
  register_extract_commands(table);
  register_import_destination_commands(table);
  register_agent_commands(table);
  register_preview_asset_commands(table);
}

int run_app(int argc, char** argv) {
  static CommandTable table;
  register_all_commands(table);
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--automation") setenv("PELMAR_AUTOMATION", "1", 1);
  }
  shell::AppContext context = build_app_context();
  gtk_init(&argc, &argv);
  shell::AppBuilder builder;
  builder.manage(std::make_shared<ExtractionScopes>());
  builder.manage(std::make_shared<ImportDestinations>());
  builder.manage(make_agent_manager_record());
  builder.manage(std::make_shared<PreviewAssetReads>());
  register_preview_scheme(builder);
  builder.on_window_event(agent_window_event);
  builder.invoke_handler([](shell::App& app, shell::InvokeCall&& call, shell::Responder respond) {
    return table.dispatch(app, std::move(call), std::move(respond));
  });
  builder.setup([](shell::App& app) -> std::expected<void, std::string> {
    const shell::WindowConfig* main = nullptr;
    for (const auto& w : app.context().windows) {
      if (w.label == kMainWindowLabel) {
        main = &w;
        break;
      }
    }
    if (main == nullptr) return std::unexpected(std::string("Missing main window configuration"));
    agent_setup(app);
    auto window = app.create_window(*main, {});
    if (!window) return std::unexpected(window.error());
    return {};
  });
  auto app = builder.build(std::move(context));
  if (!app) {
    std::fprintf(stderr, "Pelmar native shell failed to start: %s\n", app.error().c_str());
    return 101;
  }
  return (*app)->run(agent_run_event);
}

}  // namespace pelmar
