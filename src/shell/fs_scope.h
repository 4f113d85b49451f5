// The file-system scope: the only paths the page may reach through the shell's fs operations
// and the asset scheme. It starts empty and is filled at run time (dialogs, drops, grants).
// Every check resolves the target's canonical path, so a link inside an allowed folder cannot
// lead outside it.
#pragma once

#include <expected>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace pelmar::shell {

class FsScope {
 public:
  // Adds a folder with everything below it. The path must be absolute text; it is kept as given
  // (lexically normalised) and, when it exists, also in its canonical form.
  std::expected<void, std::string> allow_directory(std::string_view path);
  // Adds one file (not its folder).
  std::expected<void, std::string> allow_file(std::string_view path);
  // Removes a folder or file entry that was added with exactly this path (either form).
  void forget(std::string_view path);

  // True when the canonical form of `path` (its parent's canonical form plus the name when the
  // entry does not exist yet) is an allowed file or lies below an allowed folder.
  bool is_allowed(std::string_view path) const;
  // The test for a path that is already canonical (no further resolution).
  bool contains_canonical(std::string_view canonical) const;
  // The same test, answering the shell's refusal sentence.
  std::expected<void, std::string> check(std::string_view path) const;

  std::vector<std::string> allowed_directories() const;
  std::vector<std::string> allowed_files() const;

 private:
  std::expected<void, std::string> add(std::string_view path, bool directory);
  mutable std::mutex mutex_;
  std::vector<std::string> dirs_;
  std::vector<std::string> files_;
};

// "/"-separated lexical normalisation: repeated separators and "." go, ".." removes the previous
// component (never above the root). Only for absolute paths.
std::string normalize_absolute(std::string_view path);
// The canonical form of an existing entry, or of a missing entry whose parent exists (the parent's
// canonical form joined with the name). Fails for relative or non-UTF-8 paths.
std::expected<std::string, std::string> canonical_for_check(std::string_view path);
// True when `path` equals `folder` or lies below it, component by component.
bool path_is_within(std::string_view path, std::string_view folder);
bool is_valid_utf8(std::string_view text);

}  // namespace pelmar::shell
