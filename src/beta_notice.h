// The beta notice on the program website ("/beta/latest.json" and the download pages it names)
// and the link to the help pages.
#pragma once

#include <optional>
#include <string>

#include "commands.h"
#include "service_request.h"

namespace pelmar {

inline constexpr std::size_t kBetaFeedCap = 16'384;
inline constexpr const char* kBetaUnavailable =
    "Checking for a new beta is not available in this build.";
inline constexpr const char* kBetaUnreadable = "The beta information could not be read.";
inline constexpr const char* kDownloadWindow =
    "The download page opens only from the main editor window.";
inline constexpr const char* kDownloadUnavailable =
    "The download page is not available in this build.";
inline constexpr const char* kDownloadNotOnSite =
    "That download page is not on the Pelmar website.";
inline constexpr const char* kBrowserFailed = "Could not open your web browser.";
inline constexpr const char* kHelpWindow =
    "The help website opens only from the main editor window.";
inline constexpr const char* kHelpUnconfigured = "The help website address is not configured.";

// The origin root of the help address: the site of the beta notice and its download pages.
std::optional<ServiceAddress> beta_site(const ServiceBases& bases);
// The normalised download address, or nothing when it is not a page of the site.
std::optional<std::string> check_download_url(const std::string& url, const ServiceAddress& site);
// The help address as given (no trimming), normalised, or nothing.
std::optional<std::string> check_help_site_url(const std::string& address);

void register_beta_notice_commands(CommandTable& table,
                                   const ServiceBases& bases = build_service_bases());

}  // namespace pelmar
