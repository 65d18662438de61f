/*
 * Escapes outside text for the page in two ways: entities for text filled into the HTML template,
 * and a double-quoted literal for scripts sent to the page. quote_for_script walks the text one
 * UTF-8 code point at a time with decode_utf8, so the two separators above U+007F are found as
 * whole code points while other valid sequences are copied byte for byte.
 */
#include "ui/escape.h"

#include "base/text.h"

namespace velmora {
namespace {

void append_hex_escape(std::string& out, char32_t cp) {
  static constexpr char digits[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(digits[(cp >> shift) & 0xF]);
}

}  // namespace

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string quote_for_script(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp;
    // A returned length of 0 marks a byte that starts no valid sequence.
    const std::size_t len = decode_utf8(text, i, cp);
    if (len == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD for the one bad byte; decoding resumes after it
      ++i;
      continue;
    }
    if (cp == U'"') {
      out += "\\\"";
    } else if (cp == U'\\') {
      out += "\\\\";
    } else if (cp == U'\n') {
      out += "\\n";
    } else if (cp < 0x20 || cp == 0x2028 || cp == 0x2029) {
      // Line and paragraph separators end a line in older script engines.
      append_hex_escape(out, cp);
    } else {
      // Copies the original bytes of the sequence, so multi-byte characters come out unchanged.
      out.append(text.substr(i, len));
    }
    i += len;
  }
  out.push_back('"');
  return out;
}

}  // namespace velmora
