/*
 * Pure string rules for Windows paths; nothing here touches the disk. same_file_name compares code
 * units through upper, is_inside compares component lists, and install_lock_name hashes them, so
 * differently spelled forms of one folder agree. full_form rewrites drive and UNC paths to one
 * absolute spelling and extended_length_path adds the long-path prefix; should_descend and
 * entry_kind classify directory entries from attribute bits.
 */
#include "base/path_rules.h"

#include <vector>

namespace velmora {
namespace {

constexpr std::uint32_t kDirectory = 0x10;
constexpr std::uint32_t kReparsePoint = 0x400;
constexpr std::uint32_t kNameSurrogate = 0x20000000;

bool is_separator(char16_t c) { return c == u'\\' || c == u'/'; }

// Splits at runs of either slash, dropping empty and "." parts but keeping "..": "C:/a/./b\" gives
// "C:", "a", "b".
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

// Windows compares names through a table of simple upper-case mappings; this covers the
// scripts a user folder name is likely to use (Latin, Greek, Cyrillic).
char16_t upper(char16_t c) {
  // Other code points come back unchanged. Examples: 0xE9 gives 0xC9; 0x101, odd in the low block,
  // gives 0x100; 0x13A, even in 0x139 to 0x148, gives 0x139.
  auto minus = [c](int n) { return static_cast<char16_t>(c - n); };
  if (c >= u'a' && c <= u'z') return minus(0x20);
  if (c < 0xE0) return c;
  if (c <= 0xFE) return c == 0xF7 ? c : minus(0x20);
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    const bool odd_is_lower = (c <= 0x137) || (c >= 0x14A && c <= 0x177);
    const bool even_is_lower = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (odd_is_lower && (c & 1)) return minus(1);
    if (even_is_lower && !(c & 1)) return minus(1);
    return c;
  }
  if (c >= 0x3B1 && c <= 0x3C9) return c == 0x3C2 ? 0x3A3 : minus(0x20);
  if (c >= 0x430 && c <= 0x44F) return minus(0x20);
  if (c >= 0x450 && c <= 0x45F) return minus(0x50);
  return c;
}

}  // namespace

std::optional<std::u16string> parent_folder(const std::u16string& path) {
  // "C:\a\b\" gives "C:\a", "C:\a" gives "C:\", "\a" gives "\", and "a" or "C:" give nothing.
  std::size_t end = path.size();
  while (end > 0 && is_separator(path[end - 1])) --end;
  std::size_t sep = end;
  while (sep > 0 && !is_separator(path[sep - 1])) --sep;
  if (sep == 0) return std::nullopt;
  std::size_t keep = sep - 1;
  while (keep > 0 && is_separator(path[keep - 1])) --keep;
  // Keep the separator of a root such as "C:\" or "\".
  if (keep == 0 || path[keep - 1] == u':') keep = sep;
  return path.substr(0, keep);
}

bool should_descend(std::uint32_t attributes, std::uint32_t reparse_tag) {
  if (!(attributes & kDirectory)) return false;
  // Reparse points whose tag lacks that bit are still walked into.
  return !((attributes & kReparsePoint) && (reparse_tag & kNameSurrogate));
}

EntryKind entry_kind(std::uint32_t attributes, std::uint32_t reparse_tag) {
  if (!(attributes & kDirectory)) return EntryKind::File;
  return should_descend(attributes, reparse_tag) ? EntryKind::Folder : EntryKind::FolderLink;
}

bool same_file_name(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

bool is_inside(const std::u16string& path, const std::u16string& dir) {
  const auto p = components(path);
  const auto d = components(dir);
  // Whole components are compared, so "C:\ab" is not inside "C:\a", while the folder itself counts
  // as inside.
  if (d.empty() || d.size() > p.size()) return false;
  for (std::size_t i = 0; i < d.size(); ++i) {
    if (!same_file_name(d[i], p[i])) return false;
  }
  return true;
}

bool is_absolute_path(std::u16string_view path) {
  // "C:x" and "\x" do not count.
  if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) return true;
  return path.size() >= 3 && is_drive(std::u16string(path.substr(0, 2))) && is_separator(path[2]);
}

std::u16string install_base(const std::optional<std::u16string>& known_local,
                            const std::optional<std::u16string>& local_variable,
                            const std::u16string& temp) {
  if (known_local) return *known_local;
  if (local_variable && is_absolute_path(*local_variable)) return *local_variable;
  return temp;
}

std::u16string install_lock_name(const std::u16string& install) {
  std::u16string key;
  // Joining components removes slash, repeat and "." differences, so "c:/users/a/" and
  // "C:\Users\A" get the same lock name.
  for (const std::u16string& part : components(install))
    key += std::u16string(key.empty() ? u"" : u"\\") + part;
  std::uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a over the upper-cased components
  for (char16_t c : key) {
    const char16_t u = upper(c);
    // Each upper-cased code unit feeds its low byte, then its high byte.
    for (int shift : {0, 8}) {
      hash ^= static_cast<std::uint8_t>(u >> shift);
      hash *= 0x100000001b3ull;
    }
  }
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  std::u16string name = u"Local\\velmora-dossier-";
  for (int shift = 60; shift >= 0; shift -= 4) name.push_back(kHex[(hash >> shift) & 0xF]);
  return name;
}

std::u16string without_extended_prefix(std::u16string_view path) {
  // The UNC form is tested first because it also starts with the plain prefix.
  if (path.starts_with(u"\\\\?\\UNC\\")) return u"\\\\" + std::u16string(path.substr(8));
  if (path.starts_with(u"\\\\?\\")) return std::u16string(path.substr(4));
  return std::u16string(path);
}

std::u16string full_form(std::u16string_view input) {
  std::u16string path = without_extended_prefix(input);
  for (char16_t& c : path) {
    if (c == u'/') c = u'\\';
  }
  std::u16string root;
  std::size_t i = 0;
  if (path.size() >= 2 && is_drive(path.substr(0, 2))) {
    // Relative to a drive's folder.
    if (path.size() < 3 || path[2] != u'\\') return std::u16string(input);
    root = path.substr(0, 2);
    if (root[0] >= u'a') root[0] = static_cast<char16_t>(root[0] - 0x20);
    i = 3;
  } else if (path.starts_with(u"\\\\")) {
    // "\\server\share" is the root; ".." never climbs above it.
    std::size_t at = 2;
    // The root takes server and share: "\\srv\share\x" yields root "\\srv\share", with parts
    // starting at "x".
    for (int part = 0; part < 2; ++part) {
      while (at < path.size() && path[at] == u'\\') ++at;
      const std::size_t end = path.find(u'\\', at);
      root +=
          u"\\" + path.substr(at, end == std::u16string::npos ? std::u16string::npos : end - at);
      at = end == std::u16string::npos ? path.size() : end;
    }
    root = u"\\" + root;
    i = at;
  } else {
    return std::u16string(input);
  }
  std::vector<std::u16string> parts;
  while (i < path.size()) {
    std::size_t end = path.find(u'\\', i);
    if (end == std::u16string::npos) end = path.size();
    std::u16string part = path.substr(i, end - i);
    i = end + 1;
    // ".." is matched before trimming, so "..." trims to nothing and is dropped; ".." at the root
    // is ignored.
    if (part == u"..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    while (!part.empty() && (part.back() == u'.' || part.back() == u' ')) part.pop_back();
    if (!part.empty()) parts.push_back(std::move(part));
  }
  std::u16string out = root;
  // A bare drive keeps its backslash, "C:\"; a bare UNC root stays "\\srv\share".
  if (parts.empty()) return root.size() == 2 ? out + u"\\" : out;
  for (const std::u16string& part : parts) out += u"\\" + part;
  return out;
}

std::u16string extended_length_path(const std::u16string& full_path) {
  // Nothing is resolved here; other relative forms come back as given.
  if (full_path.starts_with(u"\\\\?\\") || full_path.starts_with(u"\\\\.\\")) return full_path;
  if (full_path.size() >= 3 && is_drive(full_path.substr(0, 2)) && full_path[2] == u'\\') {
    return u"\\\\?\\" + full_path;
  }
  if (full_path.starts_with(u"\\\\")) return u"\\\\?\\UNC\\" + full_path.substr(2);
  return full_path;
}

std::u16string_view last_component(std::u16string_view path) {
  while (!path.empty() && is_separator(path.back())) path.remove_suffix(1);
  std::size_t i = path.size();
  while (i > 0 && !is_separator(path[i - 1])) --i;
  return path.substr(i);
}

}  // namespace velmora
