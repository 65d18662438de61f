// The two escapes for text that reaches the page from outside the program's constants.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// Replaces & < > " by their entities; everything else, the apostrophe included, is kept.
std::string escape_html(std::string_view text);

// A double-quoted script string literal holding text. Escapes only the quote, the backslash,
// controls below U+0020 and U+2028/U+2029; an invalid UTF-8 byte becomes U+FFFD.
std::string quote_for_script(std::string_view text);

}  // namespace velmora
