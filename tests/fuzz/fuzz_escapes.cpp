// Both escapes over arbitrary bytes: the HTML escape leaves no markup character behind and
// can be undone; the script literal is well formed, valid UTF-8 and decodes back to the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "ui/escape.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::optional<std::string> unescape_html(std::string_view text) {
  static constexpr std::pair<std::string_view, char> entities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}};
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '<' || c == '>' || c == '"') return std::nullopt;
    if (c != '&') {
      out.push_back(c);
      ++i;
      continue;
    }
    bool matched = false;
    for (const auto& [entity, ch] : entities) {
      if (text.substr(i, entity.size()) == entity) {
        out.push_back(ch);
        i += entity.size();
        matched = true;
        break;
      }
    }
    if (!matched) return std::nullopt;
  }
  return out;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// A script string literal as an engine reads it, restricted to the escapes the quoting may
// use; a raw quote, backslash, line break or control inside is a malformed literal.
std::optional<std::string> decode_literal(std::string_view lit) {
  if (lit.size() < 2 || lit.front() != '"' || lit.back() != '"') return std::nullopt;
  lit = lit.substr(1, lit.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < lit.size(); ++i) {
    const auto c = static_cast<unsigned char>(lit[i]);
    if (c == '"' || c < 0x20) return std::nullopt;
    if (lit.substr(i, 3) == "\u2028" || lit.substr(i, 3) == "\u2029") return std::nullopt;
    if (c != '\\') {
      out.push_back(static_cast<char>(c));
      continue;
    }
    if (++i == lit.size()) return std::nullopt;
    switch (lit[i]) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case 'n': out.push_back('\n'); break;
      case 'u': {
        if (lit.size() - i < 5) return std::nullopt;
        std::uint32_t cp = 0;
        for (char h : lit.substr(i + 1, 4)) {
          if (h >= '0' && h <= '9')
            cp = cp * 16 + (h - '0');
          else if (h >= 'a' && h <= 'f')
            cp = cp * 16 + (h - 'a' + 10);
          else
            return std::nullopt;
        }
        append_utf8(out, cp);
        i += 4;
        break;
      }
      default: return std::nullopt;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const std::optional<std::string> html = unescape_html(velmora::escape_html(input));
  check(html && *html == input);

  const std::string literal = velmora::quote_for_script(input);
  check(velmora::is_valid_utf8(literal));
  const std::optional<std::string> decoded = decode_literal(literal);
  check(decoded.has_value());
  check(velmora::is_valid_utf8(*decoded));
  // Invalid bytes come back as U+FFFD each, as the program's own UTF-8 reading does.
  if (velmora::is_valid_utf8(input))
    check(*decoded == input);
  else
    check(*decoded == velmora::utf16_to_utf8(velmora::utf8_to_utf16(input)));
  return 0;
}
