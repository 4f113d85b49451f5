/*
 * Three commands are registered here, all working from the configured help address. The feed fetch
 * cuts that address down to its site root, requests a fixed path below it and returns the raw body
 * together with the root. The two link commands check an address first and pass only its
 * normalised text to the shell's opener. Each handler holds its own copy of the bases, so the
 * reference given at registration need not outlive the call.
 */
#include "beta_notice.h"

#include "service_text.h"
#include "shell/opener.h"

namespace pelmar {

std::optional<ServiceAddress> beta_site(const ServiceBases& bases) {
  auto base = parse_service_base(bases.help_site);
  if (!base) return std::nullopt;
  base->path = "/";
  return base;
}

std::optional<std::string> check_download_url(const std::string& url, const ServiceAddress& site) {
  // The limit counts bytes, not characters: 300 pass and 301 are refused.
  if (url.empty() || url.size() > 300) return std::nullopt;
  auto cps = decode_utf8(url);
  if (!cps) return std::nullopt;
  for (char32_t c : *cps) {
    // Tested on the raw text, so the result does not depend on how the parser treats such
    // characters. The ranges cover C0 controls with space, then DEL with the C1 controls; the last
    // test adds spaces such as U+00A0.
    if (c <= 0x20 || (c >= 0x7F && c <= 0x9F) || is_unicode_white_space(c)) return std::nullopt;
  }
  auto p = parse_web_address(url);
  // The host must match exactly, so a sibling such as other.pelmar.test is refused.
  if (!p || p->scheme != "https" || p->host != site.host) return std::nullopt;
  if (p->has_user || p->has_password || p->port || p->has_query || p->has_fragment)
    return std::nullopt;
  return p->text();
}

std::optional<std::string> check_help_site_url(const std::string& address) {
  auto p = parse_web_address(address);
  // A host without a dot, such as "helpdesk", counts as unconfigured.
  if (!p || p->scheme != "https" || p->host.find('.') == std::string::npos) return std::nullopt;
  if (p->has_user || p->has_password || p->port || p->has_query || p->has_fragment)
    return std::nullopt;
  return p->text();
}

namespace {

// Both parameters are taken by value, so they live in the coroutine frame across the suspension.
asio::awaitable<CommandResult> beta_feed_fetch(CommandCall call, ServiceBases bases) {
  auto site = beta_site(bases);
  if (!site) co_return service_fail({kCodeUnconfigured, kBetaUnavailable});
  auto address = join_service_path(*site, "/beta/latest.json");
  if (!address) co_return service_fail(address.error());
  // Three outcomes: empty when the call threw, an error from the request, or a reply. The checks
  // below must keep that order, as each dereferences what the one before has established.
  std::optional<std::expected<ServiceReply, ServiceError>> result;
  try {
    // The pointer stays valid because the address sits in this frame, which is suspended until the
    // blocking call ends.
    const ServiceAddress* target = &*address;
    result = co_await call.blocking([target] {
      const ServiceAddress& address = *target;
      return service_request(ServiceMethod::get, address, {{"accept", "application/json"}},
                             std::nullopt, {std::chrono::seconds(10), {}}, kBetaFeedCap);
    });
  } catch (...) {
  }
  if (!result) co_return service_fail({kCodeOffline, kNoConnection});
  if (!*result) co_return service_fail(result->error());
  // Only 200 counts, so an empty 204 is also unreadable.
  if ((*result)->status != 200) co_return service_fail({kCodeInvalidResponse, kBetaUnreadable});
  Json j = Json::object();
  // The body goes back as text; its JSON is not parsed here.
  j["body"] = std::move((*result)->body);
  j["site"] = site->text();
  co_return reply(std::move(j));
}

}  // namespace

void register_beta_notice_commands(CommandTable& table, const ServiceBases& bases) {
  (void)table.add(
      {.name = "beta_feed_fetch",
       .window_error = command_error(kCodeInvalidInput, kMainWindowOnly),
       .run_async = [bases](CommandCall call) { return beta_feed_fetch(std::move(call), bases); }});
  (void)table.add({.name = "beta_open_download",
                   .args = {arg_text("url")},
                   .window_error = sentence(kDownloadWindow),
                   .run = [bases](CommandCall& call) -> CommandResult {
                     auto site = beta_site(bases);
                     if (!site) return fail(kDownloadUnavailable);
                     auto url = check_download_url(call.text("url"), *site);
                     if (!url) return fail(kDownloadNotOnSite);
                     if (!shell::open_url(*url)) return fail(kBrowserFailed);
                     return reply();
                   }});
  (void)table.add({.name = "open_help_site",
                   .window_error = sentence(kHelpWindow),
                   .run = [bases](CommandCall&) -> CommandResult {
                     // The address comes from the configuration alone; the caller supplies none.
                     auto url = check_help_site_url(bases.help_site);
                     if (!url) return fail(kHelpUnconfigured);
                     if (!shell::open_url(*url)) return fail(kBrowserFailed);
                     return reply();
                   }});
}

}  // namespace pelmar
