/*
 * Lists the installed font families through fontconfig and serves them as the list_system_fonts
 * command. Each call enumerates afresh: raw family names come from fontconfig, are then trimmed,
 * filtered, deduplicated and sorted, and go out as a JSON array. The clean-up step takes a plain
 * list of strings, so it works without fontconfig.
 */
#include "system_fonts.h"

#include <fontconfig/fontconfig.h>
#include <glib.h>

#include <algorithm>
#include <set>

#include "text_filters.h"

namespace pelmar {

namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Working on code points lets the trimming and the length limit count characters rather than UTF-8
// bytes.
std::u32string decode(std::string_view s) {
  std::u32string out;
  std::size_t i = 0;
  while (i < s.size()) out.push_back(next_code_point(s, i));
  return out;
}

std::string encode(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) append_utf8(out, c);
  return out;
}

}  // namespace

std::vector<std::string> enumerate_font_families() {
  std::vector<std::string> out;
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (config == nullptr) return out;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, nullptr);
  FcFontSet* set = FcFontList(config, pattern, objects);
  if (set != nullptr) {
    std::set<std::string> seen_exact;
    for (int i = 0; i < set->nfont; ++i) {
      FcPattern* font = set->fonts[i];
      // The English name when the family has one, else its first name.
      int chosen = 0;
      FcChar8* lang = nullptr;
      // Entry k of the language list describes entry k of the family list, so the index found here
      // picks the name below. Without an English entry it stays 0.
      for (int k = 0; FcPatternGetString(font, FC_FAMILYLANG, k, &lang) == FcResultMatch; ++k) {
        std::string l = reinterpret_cast<const char*>(lang);
        if (l == "en" || l.rfind("en-", 0) == 0) {
          chosen = k;
          break;
        }
      }
      FcChar8* family = nullptr;
      if (FcPatternGetString(font, FC_FAMILY, chosen, &family) != FcResultMatch &&
          FcPatternGetString(font, FC_FAMILY, 0, &family) != FcResultMatch) {
        continue;
      }
      // The string belongs to the pattern, so it is copied before the font set is destroyed.
      std::string name = reinterpret_cast<const char*>(family);
      // fontconfig lists one pattern per style group; report each family once in list order.
      if (seen_exact.insert(name).second) out.push_back(name);
    }
    FcFontSetDestroy(set);
  }
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  FcConfigDestroy(config);
  return out;
}

std::vector<std::string> dedup_sort_font_names(const std::vector<std::string>& names) {
  struct Kept {
    std::string name;
    std::string key;
  };
  std::vector<Kept> kept;
  std::set<std::string> keys;
  for (const auto& raw : names) {
    std::u32string s = decode(raw);
    std::size_t a = 0, b = s.size();
    while (a < b && is_white_space(s[a])) ++a;
    while (b > a && is_white_space(s[b - 1])) --b;
    // Trimming comes before the control character check: a trailing U+0085 is cut off as white
    // space, while a tab inside a name drops the whole name.
    s = s.substr(a, b - a);
    if (s.empty() || s.size() > kMaxFontNameChars || s.front() == U'.') continue;
    if (std::any_of(s.begin(), s.end(),
                    [](char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); })) {
      continue;
    }
    std::string name = encode(s);
    gchar* lower = g_utf8_strdown(name.c_str(), static_cast<gssize>(name.size()));
    std::string key = lower ? lower : name;
    g_free(lower);
    // Input order decides which spelling survives: after "Arial", a later "ARIAL" has the same key
    // "arial" and is skipped.
    if (!keys.insert(key).second) continue;
    kept.push_back({std::move(name), std::move(key)});
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Kept& x, const Kept& y) { return x.key < y.key; });
  std::vector<std::string> out;
  // The cap applies after sorting, so the names dropped are those with the highest keys, not the
  // last ones listed.
  for (std::size_t i = 0; i < kept.size() && i < kMaxSystemFonts; ++i)
    out.push_back(std::move(kept[i].name));
  return out;
}

void register_system_font_commands(CommandTable& table) {
  (void)table.add({.name = "list_system_fonts",
                   .run_async = [](CommandCall call) -> asio::awaitable<CommandResult> {
                     // An exception while listing or cleaning becomes an empty list, so the caller
                     // still gets an array.
                     auto names = co_await call.blocking([] {
                       try {
                         return dedup_sort_font_names(enumerate_font_families());
                       } catch (...) {
                         return std::vector<std::string>{};
                       }
                     });
                     co_return reply(Json(names));
                   }});
}

}  // namespace pelmar
