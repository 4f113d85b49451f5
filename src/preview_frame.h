// The "dm-preview" scheme: the only pages and scripts the sandboxed preview frame and the two
// policy probes load. Course documents and asset bytes never travel over it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelmar::shell {
class AppBuilder;
struct AssetTable;
}  // namespace pelmar::shell

namespace pelmar {

inline constexpr const char* kPreviewScheme = "dm-preview";

struct PreviewRequest {
  std::string method;
  std::string scheme;
  std::string authority;
  std::string path;
  std::optional<std::string> query;  // present whenever the URI had a "?"
  std::string body;
};

struct PreviewResponse {
  int status = 404;
  std::vector<std::pair<std::string, std::string>> headers;  // in sending order
  std::string body;
};

struct PreviewAsset {
  std::string bytes;
  std::string mime;
};
using PreviewAssetLookup = std::function<std::optional<PreviewAsset>(std::string_view key)>;

// Pure: the same request and asset table always give the same response.
PreviewResponse preview_frame_protocol(const PreviewRequest& request,
                                       const PreviewAssetLookup& assets);

// Splits an absolute URI into scheme, authority, path and query; drops a fragment.
PreviewRequest preview_request_from_uri(std::string_view method, std::string_view uri,
                                        std::string body);

// WebKitGTK ignores Connection-Allowlist, so the shell enforces it with a second policy header:
// every network-fetch directive is limited to the listed URLs, keeping the route's own
// non-network sources (blob:, data:, 'unsafe-…').
std::string allowlist_policy(std::string_view allowlist, std::string_view route_policy);
// Adds that header after the page-visible ones.
void enforce_connection_allowlist(PreviewResponse& response);

PreviewAssetLookup embedded_preview_assets(const shell::AssetTable* table);
void register_preview_scheme(shell::AppBuilder& builder);

// Fixed texts, exposed for tests and the policy probe.
extern const std::string_view kPreviewFramePage;
extern const std::string_view kPreviewPolicyPage;
extern const std::string_view kPreviewCanary;
extern const std::string_view kPreviewFramePolicy;
extern const std::string_view kPreviewProbePolicy;
extern const std::string_view kPreviewClosedPolicy;
extern const std::string_view kPreviewFrameList;
extern const std::string_view kPreviewOpenList;
extern const std::string_view kPreviewProbeList;
extern const std::string_view kPreviewPermissionsPolicy;
inline constexpr const char* kPreviewEnforcedPolicyHeader = "Content-Security-Policy";

}  // namespace pelmar
