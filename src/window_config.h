// The application's fixed configuration: identity, its one window, the page's content security
// policy and the built-in operations its page may call. Nothing here changes at run time.
#pragma once

#include <string>
#include <vector>

#include "shell/app.h"

namespace pelmar {

inline constexpr const char* kProductName = "Pelmar";
inline constexpr const char* kAppVersion = "0.0.0";
inline constexpr const char* kAppIdentifier = "com.hathelwick.pelmar";
inline constexpr const char* kAppDescription = "Offline course import, repair and publishing";

inline constexpr const char* kMainWindowLabel = "main";
inline constexpr const char* kMainWindowTitle = "Pelmar";
inline constexpr const char* kMainWindowPage = "index.html";
inline constexpr unsigned kMainWindowWidth = 1280;
inline constexpr unsigned kMainWindowHeight = 800;
inline constexpr unsigned kMainWindowMinWidth = 780;
inline constexpr unsigned kMainWindowMinHeight = 620;

// The page policy (412 characters) and the development server's variant (432 characters).
extern const char* const kContentSecurityPolicy;
extern const char* const kDevelopmentContentSecurityPolicy;
inline constexpr const char* kDevelopmentServerUrl = "http://127.0.0.1:1420/";

// The one grant "default": window "main", the app's own origin, these operations.
const std::vector<std::string>& granted_operations();

// The application-context record the shell receives.
shell::AppContext build_app_context();

}  // namespace pelmar
