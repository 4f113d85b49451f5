// The command layer of preview copies: the three synchronous commands of the main window.
#include "commands.h"
#include "preview_browser.h"
#include "shell/transport.h"

namespace pelmar {

namespace txt = preview_browser_text;

// A call from a window other than the main one is answered with other_window, while a handler's
// own refusal leaves through fail. Each handler looks up the shared PreviewCopies first and
// answers kBusy when there is none, because a copy lives across several commands: the id that
// begin replies with is the session that write and open need.
void register_preview_browser_commands(CommandTable& table) {
  const auto other_window = sentence(txt::kOtherWindow);
  table.add({.name = "preview_browser_begin",
             .window_error = other_window,
             .run = [](CommandCall& call) -> CommandResult {
               auto copies = call.state<PreviewCopies>();
               if (!copies) return fail(txt::kBusy);
               auto id = begin_preview_copy(*copies);
               if (!id) return fail(id.error());
               return reply(*id);
             }});
  table.add(
      {.name = "preview_browser_write",
       .raw_body = true,
       .window_error = other_window,
       .run = [](CommandCall& call) -> CommandResult {
         auto copies = call.state<PreviewCopies>();
         if (!copies) return fail(txt::kBusy);
         const shell::RawBody* raw = call.raw();
         // Without a raw body both pointers are null, and write_preview_copy_file picks the error
         // text. The request only borrows the headers and bytes, so it must not outlive this call.
         PreviewWriteRequest request{raw ? &raw->headers : nullptr, raw ? &raw->bytes : nullptr};
         if (auto ok = write_preview_copy_file(*copies, request); !ok) return fail(ok.error());
         return reply(nullptr);
       }});
  table.add({.name = "preview_browser_open",
             .args = {arg_text("session")},
             .window_error = other_window,
             .run = [](CommandCall& call) -> CommandResult {
               auto copies = call.state<PreviewCopies>();
               if (!copies) return fail(txt::kBusy);
               if (auto ok = open_preview_copy(*copies, call.text("session")); !ok)
                 return fail(ok.error());
               return reply(nullptr);
             }});
}

}  // namespace pelmar
