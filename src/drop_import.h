// Files dropped on the main window: the host records the paths at the moment of the drop, and
// the two dropped-file commands accept only that one recorded path, once, for 30 seconds.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"

namespace pelmar {

inline constexpr const char* kFileDropEvent = "dunmarrow-file-drop";
inline constexpr std::size_t kMaxDroppedPaths = 64;
inline constexpr std::chrono::seconds kDropFreshFor{30};

struct DroppedPaths {
  struct Record {
    std::vector<std::string> paths;
    std::chrono::steady_clock::time_point at;
  };
  std::mutex mutex;
  std::optional<Record> last;
  // Monotonic clock; tests replace it.
  std::function<std::chrono::steady_clock::time_point()> now = [] {
    return std::chrono::steady_clock::now();
  };
};

void record_dropped_paths(DroppedPaths& state, std::vector<std::string> paths);
std::expected<std::string, std::string> take_dropped_path(DroppedPaths& state,
                                                          const std::string& requested);
std::expected<std::string, std::string> check_dropped_file(const std::string& path);

// The shell's drop handler for window "main": records the paths and tells the page (on Linux
// the native drop is the only way the host learns the paths).
void on_main_webview_drop(shell::App& app, shell::Window& window, const shell::DropEvent& event);

// Course packages the page imports; a second launch with one hands it over like a drop.
inline const std::vector<std::string> kImportableExtensions = {"story", "cptx", "cpt", "pptx",
                                                               "zip"};
// Tells the page about one file as if it had been dropped on the window.
void hand_over_as_drop(shell::App& app, const std::string& path);

void register_drop_import_commands(CommandTable& table);

}  // namespace pelmar
