// Text and path helpers that need no Windows call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

// UTF-8 to UTF-16; an invalid sequence becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

// Decodes one code point at text[i] (strict: no overlong forms, surrogates or values past
// U+10FFFF); returns its length in bytes, 0 for an invalid sequence.
std::size_t decode_utf8(std::string_view text, std::size_t i, char32_t& cp);

// Strict UTF-8 check: no overlong forms, no surrogates, nothing past U+10FFFF.
bool is_valid_utf8(std::string_view text);

// The pieces between separators, empty ones included ("a//b" gives "a", "", "b").
std::vector<std::string_view> split(std::string_view text, char separator);

// Appends name after one backslash, none when folder is empty or already ends with a separator.
std::u16string join_path(std::u16string_view folder, std::u16string_view name);

// The text without the spaces, tabs and line breaks at its end.
std::string_view trim_trailing_space(std::string_view text);

// The system message with trailing white space removed, then " (os error N)".
std::string render_os_error(std::string_view system_message, std::uint32_t code);

}  // namespace velmora
