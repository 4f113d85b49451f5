// Paths from tool arguments: resolved only inside the allowed folders, never through a link.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "connection_codes.h"

namespace pelmar::mcp {

// Folders given as canonical absolute paths.
struct AllowedFolders {
  std::vector<std::string> folders;
};

// Canonical forms of the folders that exist; the others are left out.
AllowedFolders allowed_folders(const std::vector<std::string>& paths);

// A lexically normal absolute path ("..", "." and empty parts refused, relative paths taken from
// `base`), UTF-8, lying under one of the folders; `root` receives that folder.
std::expected<std::string, Failure> place_under(const std::string& path, const std::string& base,
                                                const AllowedFolders& allowed, std::string& root);

// Opens `path` below `root` one component at a time without following links. Returns the open
// descriptor of the final item (O_PATH-free: a real read descriptor, opened non-blocking).
std::expected<int, Failure> open_below(const std::string& root, const std::string& path,
                                       bool directory);

constexpr std::size_t kFileLimit = 12u * 1024u * 1024u;

// The whole regular file named by a `filePath` argument, at most kFileLimit bytes.
std::expected<std::string, Failure> read_argument_file(const std::string& path,
                                                       const std::string& base,
                                                       const AllowedFolders& allowed);

bool valid_utf8(const std::string& text);

}  // namespace pelmar::mcp
