// UTF-8 checks and encoding shared by the host modules.
#pragma once

#include <string>
#include <string_view>

namespace pelmar::utf8 {

// Well-formed UTF-8: no overlong forms, surrogates or values above U+10FFFF.
bool valid(std::string_view s);
// Appends one scalar value as UTF-8.
void append(std::string& out, char32_t cp);

}  // namespace pelmar::utf8
