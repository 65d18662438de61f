/*
 * Splits and compares paths as text alone. Letter case other than a drive letter, short names and
 * links are taken as written, and ".." is kept as an ordinary component.
 */
#include "integration/path_rules.h"

#include <vector>

namespace velmora {
namespace {

constexpr std::uint32_t kDirectory = 0x10;
constexpr std::uint32_t kReparsePoint = 0x400;
constexpr std::uint32_t kNameSurrogate = 0x20000000;

bool is_separator(char16_t c) { return c == u'\\' || c == u'/'; }

std::vector<std::u16string> components(const std::u16string& path) {
  std::vector<std::u16string> parts;
  std::size_t i = 0;
  // The root comes first: a leading separator (or two, for a UNC path) is its own component.
  if (!path.empty() && is_separator(path[0])) {
    std::size_t n = 0;
    while (n < path.size() && is_separator(path[n])) ++n;
    parts.push_back(n >= 2 ? u"\\\\" : u"\\");
    i = n;
  }
  while (i < path.size()) {
    std::size_t end = i;
    while (end < path.size() && !is_separator(path[end])) ++end;
    std::u16string part = path.substr(i, end - i);
    if (!part.empty() && part != u".") parts.push_back(std::move(part));
    i = end;
    while (i < path.size() && is_separator(path[i])) ++i;
  }
  return parts;
}

bool is_drive(const std::u16string& part) {
  return part.size() == 2 && part[1] == u':' &&
         ((part[0] >= u'a' && part[0] <= u'z') || (part[0] >= u'A' && part[0] <= u'Z'));
}

char16_t upper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

}  // namespace

std::optional<std::u16string> parent_folder(const std::u16string& path) {
  std::size_t end = path.size();
  while (end > 0 && is_separator(path[end - 1])) --end;
  std::size_t sep = end;
  while (sep > 0 && !is_separator(path[sep - 1])) --sep;
  // A path with no separator before its last name, such as "a" or "C:a", has no parent.
  if (sep == 0) return std::nullopt;
  std::size_t keep = sep - 1;
  while (keep > 0 && is_separator(path[keep - 1])) --keep;
  // Keep the separator of a root such as "C:\" or "\".
  if (keep == 0 || path[keep - 1] == u':') keep = sep;
  return path.substr(0, keep);
}

bool should_descend(std::uint32_t attributes, std::uint32_t reparse_tag) {
  if (!(attributes & kDirectory)) return false;
  // A reparse folder without the name-surrogate bit is still entered.
  return !((attributes & kReparsePoint) && (reparse_tag & kNameSurrogate));
}

bool is_inside(const std::u16string& path, const std::u16string& dir) {
  const auto p = components(path);
  const auto d = components(dir);
  // An empty dir is never a container, and equal component lists count as inside.
  if (d.empty() || d.size() > p.size()) return false;
  for (std::size_t i = 0; i < d.size(); ++i) {
    if (i == 0 && is_drive(d[0]) && is_drive(p[0])) {
      if (upper(d[0][0]) != upper(p[0][0])) return false;
    } else if (d[i] != p[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace velmora
