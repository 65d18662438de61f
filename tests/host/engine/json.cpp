/*
 * Parses JSON text into the Json tree with a recursive-descent Parser that walks one string_view
 * with a single cursor, and writes JSON string literals back out. Each parsed value keeps its own
 * slice of the source in raw, so numbers and nested values can be handed on as they stood; numbers
 * are only scanned, never converted. Any syntax error, trailing non-space text or nesting past
 * kMaxDepth makes the whole parse return nullopt. Member lookup is a linear scan where the first
 * match wins.
 */
#include "json.h"

#include <cstdint>

namespace engine {
namespace {

// Picks the byte count by range; e.g. 0xE9 is under 0x800, giving 0xC0|0x03 = 0xC3 then 0x80|0x29
// = 0xA9.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::optional<Json> document() {
    Json value;
    if (!parse(value, 0)) return std::nullopt;
    skip_space();
    // A value followed by anything but whitespace is rejected, so "1 2" fails.
    if (at_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  // Caps the recursion through parse so deeply nested arrays or objects fail instead of exhausting
  // the stack.
  static constexpr int kMaxDepth = 200;

  void skip_space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }

  bool literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  // The cursor advances past each digit read, even on failure; the surrogate-pair path relies on
  // restoring it itself.
  bool hex4(std::uint32_t& out) {
    if (at_ + 4 > text_.size()) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      out <<= 4;
      if (c >= '0' && c <= '9')
        out |= c - '0';
      else if (c >= 'a' && c <= 'f')
        out |= c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        out |= c - 'A' + 10;
      else
        return false;
    }
    return true;
  }

  // Appends to out; unescaped bytes, control characters included, are copied unchanged.
  bool string(std::string& out) {
    if (at_ >= text_.size() || text_[at_] != '"') return false;
    ++at_;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char e = text_[at_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t cp;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00 && text_.substr(at_, 2) == "\\u") {
            const std::size_t back = at_;
            at_ += 2;
            std::uint32_t low;
            if (hex4(low) && low >= 0xDC00 && low < 0xE000) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            } else {
              // Not a low surrogate: rewind so the next escape is decoded on its own in the next
              // loop pass.
              at_ = back;
            }
          }
          // Any surrogate left unpaired becomes U+FFFD rather than invalid UTF-8.
          if (cp >= 0xD800 && cp < 0xE000) cp = 0xFFFD;  // unpaired
          append_utf8(out, cp);
          break;
        }
        default: return false;
      }
    }
    return false;
  }

  // Takes the longest run of number characters after an optional minus; the value lives only as
  // text in raw. A character outside that set consumes nothing and fails the parse.
  bool number() {
    const std::size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    while (at_ < text_.size() &&
           ((text_[at_] >= '0' && text_[at_] <= '9') || text_[at_] == '.' || text_[at_] == 'e' ||
            text_[at_] == 'E' || text_[at_] == '+' || text_[at_] == '-'))
      ++at_;
    return at_ > start;
  }

  // Sets the type before reading the contents; on failure the caller discards the partly filled
  // value.
  bool parse(Json& value, int depth) {
    if (depth > kMaxDepth) return false;
    skip_space();
    if (at_ >= text_.size()) return false;
    const std::size_t start = at_;
    const char c = text_[at_];
    bool ok = true;
    if (c == '{') {
      value.type = Json::Type::Object;
      ++at_;
      skip_space();
      if (at_ < text_.size() && text_[at_] == '}') {
        ++at_;
      } else {
        for (;;) {
          skip_space();
          std::string name;
          if (!string(name)) return false;
          skip_space();
          if (at_ >= text_.size() || text_[at_++] != ':') return false;
          Json member;
          if (!parse(member, depth + 1)) return false;
          value.members.emplace_back(std::move(name), std::move(member));
          skip_space();
          if (at_ >= text_.size()) return false;
          if (text_[at_] == ',') {
            ++at_;
            continue;
          }
          if (text_[at_++] != '}') return false;
          break;
        }
      }
    } else if (c == '[') {
      value.type = Json::Type::Array;
      ++at_;
      skip_space();
      if (at_ < text_.size() && text_[at_] == ']') {
        ++at_;
      } else {
        for (;;) {
          Json item;
          if (!parse(item, depth + 1)) return false;
          value.items.push_back(std::move(item));
          skip_space();
          if (at_ >= text_.size()) return false;
          if (text_[at_] == ',') {
            ++at_;
            continue;
          }
          if (text_[at_++] != ']') return false;
          break;
        }
      }
    } else if (c == '"') {
      value.type = Json::Type::String;
      ok = string(value.string);
    } else if (c == 't' || c == 'f') {
      value.type = Json::Type::Bool;
      value.boolean = c == 't';
      ok = literal(c == 't' ? "true" : "false");
    } else if (c == 'n') {
      // null keeps the default Null type.
      ok = literal("null");
    } else {
      value.type = Json::Type::Number;
      ok = number();
    }
    // raw runs from the value's first non-space character to its end, so "[1, 2]" keeps its inner
    // space.
    if (ok) value.raw = std::string(text_.substr(start, at_ - start));
    return ok;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

// Returns one shared static null for a missing name, so chains like reply["result"]["value"] can
// be read without checks.
const Json& Json::operator[](std::string_view name) const {
  static const Json null;
  for (const auto& [key, value] : members)
    if (key == name) return value;
  return null;
}

bool Json::has(std::string_view name) const {
  for (const auto& member : members)
    if (member.first == name) return true;
  return false;
}

std::optional<Json> parse_json(std::string_view text) { return Parser(text).document(); }

std::string json_quote(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace engine
