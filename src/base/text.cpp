/*
 * Converts text between UTF-8 and UTF-16 and provides small string helpers for paths and error
 * messages. decode_utf8 is the one strict decoder. utf8_to_utf16 turns each byte it rejects into
 * U+FFFD and moves on by one byte, while is_valid_utf8 stops at the first rejection. utf16_to_utf8
 * first joins surrogate pairs into one code point, then hands every code point to append_utf8 for
 * encoding.
 */
#include "base/text.h"

namespace velmora {
namespace {

// Picks the byte count from the range of the code point. For example, U+00E9 is below 0x800, so it
// becomes 0xC3 0xA9. Callers pass at most 0x10FFFF.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

// The caller must ensure i < text.size(). Worked example: bytes C3 A9 give len 2 and a start value
// of 3; then (3 << 6) | 0x29 = 0xE9, which is not below min 0x80, so the result is 2.
std::size_t decode_utf8(std::string_view text, std::size_t i, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  std::size_t len;
  char32_t min;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut short by the end of the text counts as invalid rather than reading past it.
  if (text.size() - i < len) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Rejects overlong forms: C0 80 decodes to 0, which is below min 0x80. Also rejects encoded
  // surrogates and values above the Unicode range.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    // Joins a high surrogate with the low one after it. For example, D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    append_utf8(out, cp);
  }
  return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp;
    std::size_t len = decode_utf8(text, i, cp);
    // Each rejected byte becomes its own U+FFFD. A bad lead byte followed by two continuation
    // bytes therefore yields three replacements.
    if (len == 0) {
      cp = 0xFFFD;
      len = 1;
    }
    i += len;
    // Code points above the Basic Multilingual Plane are split back into a surrogate pair,
    // inverting the join in utf16_to_utf8.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp;
    const std::size_t len = decode_utf8(text, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  // When no separator remains, end is npos and substr takes the rest. So an empty text gives one
  // empty piece, and "a," gives "a" and "".
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    pieces.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

std::u16string join_path(std::u16string_view folder, std::u16string_view name) {
  std::u16string out(folder);
  // Only a separator at the very end is checked. A name starting with a separator will still get
  // one added before it.
  if (!out.empty() && out.back() != u'\\' && out.back() != u'/') out.push_back(u'\\');
  out.append(name);
  return out;
}

std::string_view trim_trailing_space(std::string_view text) {
  while (!text.empty() && std::string_view(" \t\r\n").find(text.back()) != std::string_view::npos) {
    text.remove_suffix(1);
  }
  return text;
}

// For example, a message "Access is denied.\r\n" with code 5 becomes "Access is denied. (os error
// 5)".
std::string render_os_error(std::string_view system_message, std::uint32_t code) {
  std::string out(trim_trailing_space(system_message));
  out += " (os error " + std::to_string(code) + ")";
  return out;
}

}  // namespace velmora
