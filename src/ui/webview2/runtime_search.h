// Where the WebView2 runtime is, found the way the official loader finds it: pure logic over
// strings, with the registry and the file system handed in.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::webview2 {

struct RuntimeVersion {
  std::array<std::uint32_t, 4> parts{};
  auto operator<=>(const RuntimeVersion&) const = default;
};

// "a.b.c.d", four decimal numbers; anything else is not a version.
std::optional<RuntimeVersion> parse_runtime_version(std::u16string_view text);

// Older runtimes lack the interfaces the loader relies on.
inline constexpr RuntimeVersion kOldestRuntime{{86, 0, 616, 0}};

// The client DLL inside a fixed-version folder or an installed version folder (64-bit).
std::u16string client_dll_path(std::u16string_view runtime_folder);

// A folder that is not a full drive or UNC path is taken from the program's own folder: the
// client DLL is loaded by full path only.
std::u16string resolve_browser_folder(std::u16string_view folder, std::u16string_view exe_dir);

// The second argument of the runtime's entry point.
enum class RuntimeKind : std::uint32_t { Installed = 0, FixedVersion = 1 };

struct RuntimeLocation {
  std::u16string client_dll;
  RuntimeKind kind = RuntimeKind::Installed;
};

enum class Hive { Machine, User };

struct RuntimeSources {
  // WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, when defined (an empty value means "installed runtime").
  std::optional<std::u16string> browser_folder;
  // WEBVIEW2_RELEASE_CHANNEL_PREFERENCE is "1": preview channels before the stable one.
  bool preview_channels_first = false;
  std::u16string exe_dir;
  // The version folder registered for a channel (the "EBWebView" value of its ClientState key).
  std::function<std::optional<std::u16string>(Hive, std::u16string_view channel_guid)>
      installed_folder;
  std::function<bool(const std::u16string& path)> file_exists;
};

struct RuntimeSearch {
  RuntimeLocation location;
  std::uint32_t error = 0;  // a Win32 error code; 0 when found
  bool ok() const { return error == 0; }
};

inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorNotSupported = 50;

// The folder variable when it is set; otherwise each channel, stable first, in the machine's
// registry then the user's, skipping versions that are too old or malformed and folders
// without the DLL.
RuntimeSearch find_runtime(const RuntimeSources& sources);

// A failing HRESULT for the user: the system's message, trimmed, then the code in hex.
std::string render_hresult(std::string_view system_message, std::uint32_t code);

}  // namespace velmora::webview2
