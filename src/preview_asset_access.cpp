/*
 * Hands the bytes of one project file to the preview, provided that the editor's context and the
 * folder grants allow it. A request is parsed, takes a read permit, and is then checked, read and
 * checked again in blocking work, with one more check before the reply. Failures are reported as
 * one of a few fixed sentences; the file reader's own, more detailed reason is dropped.
 */
#include "preview_asset_access.h"

#include "agent_channel/manager.h"
#include "commands.h"
#include "preview_asset_read.h"

namespace pelmar {

bool PreviewAssetReads::try_acquire() {
  int free = permits.load();
  while (free > 0) {
    // A failed exchange reloads `free` with the current count, so the loop tests it afresh and
    // never takes the count below zero.
    if (permits.compare_exchange_weak(free, free - 1)) return true;
  }
  return false;
}

// Must follow exactly one successful try_acquire; an extra call would raise the number of parallel
// reads for good.
void PreviewAssetReads::release() { permits.fetch_add(1); }

std::expected<AssetReadRequest, std::string> parse_asset_read_request(
    const nlohmann::ordered_json& value) {
  auto bad = std::unexpected(std::string(kPreviewAccessDenied));
  if (!value.is_object()) return bad;
  for (const char* key : {"project", "generation", "locked", "relative", "maxBytes"})
    if (!value.contains(key)) return bad;
  // A JSON integer may be stored signed or unsigned, so the sign is tested before the conversion:
  // -1 would otherwise turn into 18446744073709551615. A fraction such as 1.5 is not an integer
  // and is refused too.
  const auto& generation = value["generation"];
  const auto& max_bytes = value["maxBytes"];
  if (!value["project"].is_string() || !value["relative"].is_string() ||
      !value["locked"].is_boolean() || !generation.is_number_integer() ||
      !max_bytes.is_number_integer() ||
      (!generation.is_number_unsigned() && generation.get<std::int64_t>() < 0) ||
      (!max_bytes.is_number_unsigned() && max_bytes.get<std::int64_t>() < 0))
    return bad;
  AssetReadRequest r;
  r.project = value["project"].get<std::string>();
  r.generation = generation.get<std::uint64_t>();
  r.locked = value["locked"].get<bool>();
  r.relative = value["relative"].get<std::string>();
  r.max_bytes = max_bytes.get<std::uint64_t>();
  return r;
}

namespace {

// The generation must be equal, not merely recent: a request made at 7 is refused once the editor
// is at 8.
bool same_context(const agent::EditorContext& c, const AssetReadRequest& r) {
  return c.project.has_value() && *c.project == r.project && c.generation == r.generation &&
         c.locked == r.locked;
}

// Both the project folder and the file need a grant. The path is joined as plain text, so
// `relative` must have passed check_preview_asset_path before.
bool grants_hold(const AssetReadRequest& r, const PreviewAssetDeps& deps) {
  return deps.granted(r.project) && deps.granted(r.project + "/" + r.relative);
}

}  // namespace

std::expected<void, std::string> recheck_preview_asset(const AssetReadRequest& request,
                                                       const PreviewAssetDeps& deps) {
  // Covers what can change while a read runs; the path and the byte limit belong to the constant
  // request and need no second look.
  if (!same_context(deps.snapshot(), request)) return std::unexpected(kPreviewContextChanged);
  if (!grants_hold(request, deps)) return std::unexpected(kPreviewAccessDenied);
  return {};
}

std::expected<std::vector<std::uint8_t>, std::string> read_preview_asset_checked(
    const AssetReadRequest& request, const PreviewAssetDeps& deps) {
  // The tests on the request alone come first, so a malformed one reaches neither the editor state
  // nor the grants.
  if (request.max_bytes > kPreviewAssetMaxBytes) return std::unexpected(kPreviewAccessDenied);
  if (!check_preview_asset_path(request.relative)) return std::unexpected(kPreviewAccessDenied);
  auto context = deps.snapshot();
  if (!context.project) return std::unexpected(kPreviewContextChanged);
  if (!same_context(context, request)) return std::unexpected(kPreviewContextChanged);
  if (context.unsaved) return std::unexpected(kPreviewAccessDenied);
  if (request.project.empty() || request.project.front() != '/')
    return std::unexpected(kPreviewAccessDenied);
  if (!grants_hold(request, deps)) return std::unexpected(kPreviewAccessDenied);
  auto bytes = deps.read
                   ? deps.read(request.project, request.relative, request.max_bytes)
                   : read_preview_asset_file(request.project, request.relative, request.max_bytes);
  if (!bytes) return std::unexpected(kPreviewBytesUnavailable);
  // The project may have been switched or a grant withdrawn during the read; the bytes are then
  // discarded.
  if (auto again = recheck_preview_asset(request, deps); !again)
    return std::unexpected(again.error());
  // read_preview_asset_file keeps to the limit itself; this holds a `read` supplied by the caller
  // to it as well.
  if (bytes->size() > request.max_bytes) return std::unexpected(kPreviewBytesUnavailable);
  return bytes;
}

namespace {

PreviewAssetDeps live_deps(shell::App& app) {
  PreviewAssetDeps deps;
  auto manager = app.state<agent::AgentManager>();
  deps.snapshot = [manager]() -> agent::EditorContext {
    // Without a manager or hub the context is a default one, which is refused as long as it names
    // no project.
    if (!manager || !manager->hub) return {};
    return agent::hub_context_snapshot(*manager->hub);
  };
  // Borrows the app by reference, so the app must outlive these deps.
  deps.granted = [&app](const std::string& path) { return app.fs_scope().is_allowed(path); };
  return deps;
}

// Gives the permit back on every way out of the coroutine, early co_return included.
struct PermitGuard {
  PreviewAssetReads* reads;
  ~PermitGuard() {
    if (reads) reads->release();
  }
};

}  // namespace

void register_preview_asset_commands(CommandTable& table) {
  table.add({.name = "read_preview_asset",
             .args = {arg_record("request",
                                 {arg_text("project"), arg_uint("generation"), arg_bool("locked"),
                                  arg_text("relative"), arg_uint("maxBytes")})},
             .window_error = sentence(kPreviewAccessDenied),
             .run_async = [](CommandCall call) -> asio::awaitable<CommandResult> {
               auto request = parse_asset_read_request(call.json("request"));
               if (!request) co_return fail(request.error());
               auto reads = call.state<PreviewAssetReads>();
               if (!reads) co_return fail(kPreviewBytesUnavailable);
               // With both permits taken, a third call is answered as busy at once instead of
               // queueing.
               if (!reads->try_acquire()) co_return fail(kPreviewReaderBusy);
               // Declared after `reads`, so it is destroyed first and the raw pointer is still
               // valid when it releases.
               PermitGuard permit{reads.get()};
               auto deps = live_deps(call.app());
               std::expected<std::vector<std::uint8_t>, std::string> bytes =
                   std::unexpected(std::string(kPreviewBytesUnavailable));
               try {
                 // The lambda borrows `request` and `deps` from the coroutine frame, which must
                 // stay alive until the blocking work ends.
                 bytes = co_await call.blocking(
                     [&] { return read_preview_asset_checked(*request, deps); });
               } catch (...) {
                 co_return fail(kPreviewBytesUnavailable);
               }
               if (!bytes) co_return fail(bytes.error());
               // Time passes between the end of the blocking work and this coroutine resuming, so
               // context and grants are tested once more.
               if (auto again = recheck_preview_asset(*request, deps); !again)
                 co_return fail(again.error());
               co_return reply_bytes(std::move(*bytes));
             }});
}

}  // namespace pelmar
