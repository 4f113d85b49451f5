// The dialog component for host modules: one GTK file chooser owned by a window, answered on
// the main thread with the chosen path, or nothing when the person cancels.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.h"

namespace pelmar::shell {

struct FileDialogRequest {
  enum class Kind { open_file, save_file } kind = Kind::open_file;
  std::string window;  // the owner's label
  std::string title;
  std::string proposed_name;  // save dialogs only
  std::string filter_name;
  std::vector<std::string> extensions;  // matched in any letter case
};

// Main thread only. A choice that is not a local path comes back as "". Paths stay in the host,
// so one that is not valid UTF-8 is given as it is.
void show_file_dialog(App& app, const FileDialogRequest& request,
                      std::function<void(std::optional<std::string>)> done);

}  // namespace pelmar::shell
