/*
 * Finds the WebView2 client DLL using only the strings and callbacks in RuntimeSources, so it
 * reads no registry or disk itself. find_runtime uses the folder variable when it is non-empty and
 * fails at once if that folder is unusable. Otherwise it walks the channels in the chosen order,
 * with the machine hive before the user hive for each, and keeps the first version folder that
 * parses, is new enough and holds the DLL. render_hresult turns a failure code into text for the
 * user.
 */
#include "ui/webview2/runtime_search.h"

#include <cstdio>

#include "base/path_rules.h"
#include "base/text.h"

namespace velmora::webview2 {
namespace {

// Letter case compared as Windows compares file names.
bool contains_ignoring_case(std::u16string_view text, std::u16string_view part) {
  // Writing the bound as i + part.size() <= text.size() keeps the unsigned subtraction from
  // wrapping, so a part longer than the text runs no iteration and returns false.
  for (std::size_t i = 0; i + part.size() <= text.size(); ++i) {
    if (same_file_name(text.substr(i, part.size()), part)) return true;
  }
  return false;
}

// Stable runtime first, then the preview channels from the most to the least stable.
constexpr std::u16string_view kChannels[] = {
    u"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
    u"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",
    u"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",
    u"{65C35B14-6C1D-4122-AC46-7148CC9D6497}",
};

}  // namespace

std::optional<RuntimeVersion> parse_runtime_version(std::u16string_view text) {
  RuntimeVersion version;
  std::size_t part = 0;
  std::size_t digits = 0;
  std::uint64_t value = 0;
  for (char16_t c : text) {
    if (c == u'.') {
      // A dot with no digits before it, as in "1..2" or ".1", and a fourth dot are both rejected.
      if (digits == 0 || part == 3) return std::nullopt;
      version.parts[part++] = static_cast<std::uint32_t>(value);
      digits = 0;
      value = 0;
    } else if (c >= u'0' && c <= u'9') {
      value = value * 10 + (c - u'0');
      ++digits;
      // The check runs after every digit, so value, a 64-bit number, never exceeds UINT32_MAX * 10
      // + 9 before it is rejected; "4294967296" fails.
      if (value > UINT32_MAX) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  // "120.0.2210.91" gives {120, 0, 2210, 91}; "1.2.3" stops with part 2, and a trailing dot leaves
  // digits at 0, so both are rejected.
  if (digits == 0 || part != 3) return std::nullopt;
  version.parts[3] = static_cast<std::uint32_t>(value);
  return version;
}

std::u16string client_dll_path(std::u16string_view runtime_folder) {
  return join_path(join_path(join_path(runtime_folder, u"EBWebView"), u"x64"),
                   u"EmbeddedBrowserWebView.dll");
}

std::u16string resolve_browser_folder(std::u16string_view folder, std::u16string_view exe_dir) {
  return is_absolute_path(folder) ? std::u16string(folder) : join_path(exe_dir, folder);
}

RuntimeSearch find_runtime(const RuntimeSources& sources) {
  // An empty variable falls through to the registry search, just as an unset one does.
  if (sources.browser_folder && !sources.browser_folder->empty()) {
    const std::u16string folder = resolve_browser_folder(*sources.browser_folder, sources.exe_dir);
    // The Edge browser itself is not a runtime to embed.
    if (contains_ignoring_case(join_path(folder, u""), u"\\Edge\\Application\\"))
      return {{}, kErrorNotSupported};
    std::u16string dll = client_dll_path(folder);
    // An explicit folder without the DLL ends the search here; the registry is not tried as a
    // fallback.
    if (!sources.file_exists(dll)) return {{}, kErrorFileNotFound};
    return {{std::move(dll), RuntimeKind::FixedVersion}, 0};
  }
  constexpr std::size_t count = std::size(kChannels);
  for (std::size_t i = 0; i < count; ++i) {
    const std::u16string_view channel =
        kChannels[sources.preview_channels_first ? count - 1 - i : i];
    // Any channel earlier in the order wins over a later one, whichever hive holds it.
    for (Hive hive : {Hive::Machine, Hive::User}) {
      const std::optional<std::u16string> folder = sources.installed_folder(hive, channel);
      if (!folder) continue;
      const auto version = parse_runtime_version(last_component(*folder));
      if (!version || *version < kOldestRuntime) continue;
      std::u16string dll = client_dll_path(*folder);
      if (sources.file_exists(dll)) return {{std::move(dll), RuntimeKind::Installed}, 0};
    }
  }
  return {{}, kErrorFileNotFound};
}

std::string render_hresult(std::string_view system_message, std::uint32_t code) {
  system_message = trim_trailing_space(system_message);
  char hex[16];
  // "0x%08X" writes ten characters plus the terminator, which fits in 16; 0x80070002 prints as
  // "0x80070002".
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(code));
  std::string out(system_message);
  // An empty message gives just "(0x80070002)", with no leading space.
  if (!out.empty()) out += ' ';
  return out + "(" + hex + ")";
}

}  // namespace velmora::webview2
