// Just enough JSON for DevTools protocol messages: a parsed tree that keeps each value's own
// source text, so that a value can be handed on unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

struct Json {
  enum class Type { Null, Bool, Number, String, Array, Object };
  Type type = Type::Null;
  bool boolean = false;
  std::string string;  // a string's decoded UTF-8
  std::vector<std::pair<std::string, Json>> members;
  std::vector<Json> items;
  std::string raw;  // the value as it stood in the text

  // The member of that name, or a null value.
  const Json& operator[](std::string_view name) const;
  bool has(std::string_view name) const;
  bool is_string() const { return type == Type::String; }
};

std::optional<Json> parse_json(std::string_view text);

// A JSON string literal of UTF-8 text.
std::string json_quote(std::string_view text);

}  // namespace engine
