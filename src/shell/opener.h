// The opener component: files, folders, web addresses and mail addresses go to the desktop's
// default handlers (GIO). Any thread.
#pragma once

#include <expected>
#include <string>

namespace pelmar::shell {

// "http:", "https:", "mailto:" and "tel:" addresses only.
std::expected<void, std::string> open_url(const std::string& url);
std::expected<void, std::string> open_path(const std::string& path);
// Shows the file selected in the file manager (FileManager1.ShowItems), else opens its folder.
std::expected<void, std::string> reveal_path(const std::string& path);
bool is_openable_url(const std::string& url);

}  // namespace pelmar::shell
