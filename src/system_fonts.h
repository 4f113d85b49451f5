// The installed font families for the editor's font pickers (fontconfig, English names).
#pragma once

#include <string>
#include <vector>

#include "commands.h"

namespace pelmar {

inline constexpr std::size_t kMaxSystemFonts = 4000;
inline constexpr std::size_t kMaxFontNameChars = 120;

// Family names in the order fontconfig lists them; empty when fontconfig fails.
std::vector<std::string> enumerate_font_families();
// Trims, drops names that break the rules, keeps the first of names equal without letter case,
// sorts by the lower-case form's bytes and keeps the first 4,000.
std::vector<std::string> dedup_sort_font_names(const std::vector<std::string>& names);

void register_system_font_commands(CommandTable& table);

}  // namespace pelmar
