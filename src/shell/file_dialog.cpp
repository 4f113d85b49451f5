/*
 * Shows a native GTK open or save chooser and hands the outcome to a callback. The call returns
 * once the dialog has been shown; the answer comes later, from the response handler that the GTK
 * main loop runs. The callback copy and the dialog object both live on the heap until then, and
 * that handler releases both.
 */
#include "shell/file_dialog.h"

#include <gtk/gtk.h>

#include <cctype>
#include <memory>

namespace pelmar::shell {

namespace {

// GTK matches filter patterns with regard to case, so each letter becomes a two-letter set: "mp3"
// gives "*.[mM][pP]3".
std::string any_case_pattern(const std::string& ext) {
  std::string pattern = "*.";
  for (char c : ext) {
    unsigned char u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(u));
      pattern += static_cast<char>(std::toupper(u));
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

using Done = std::function<void(std::optional<std::string>)>;

}  // namespace

void show_file_dialog(App& app, const FileDialogRequest& request, Done done) {
  // A headless app gets the cancel answer at once, before this function returns.
  if (app.headless()) return done(std::nullopt);
  Window* owner = app.window(request.window);
  bool save = request.kind == FileDialogRequest::Kind::save_file;
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      request.title.c_str(),
      owner && owner->gtk_window() ? GTK_WINDOW(owner->gtk_window()) : nullptr,
      save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
    gtk_file_chooser_set_current_name(fc, request.proposed_name.c_str());
  }
  if (!request.extensions.empty()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, request.filter_name.c_str());
    for (const auto& ext : request.extensions)
      gtk_file_filter_add_pattern(filter, any_case_pattern(ext).c_str());
    gtk_file_chooser_add_filter(fc, filter);
  }
  g_signal_connect(chooser, "response",
                   G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     // Takes back the callback allocated at connect time, so it is freed when this
                     // handler ends.
                     std::unique_ptr<Done> cb(static_cast<Done*>(data));
                     std::optional<std::string> answer;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
                       // An empty string keeps an accepted choice without a local path distinct
                       // from a cancel, which leaves the answer unset.
                       answer = name ? std::string(name) : std::string();
                       g_free(name);
                     }
                     (*cb)(std::move(answer));
                     g_object_unref(dialog);
                   }),
                   new Done(std::move(done)));
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace pelmar::shell
