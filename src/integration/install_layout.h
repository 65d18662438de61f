// Where the client lives and the shell folders around it; VELMORA_TEST_ROOT moves all of it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmora {

inline constexpr char16_t kProductFolder[] = u"Velmora";
inline constexpr char16_t kClientFolder[] = u"electron";
inline constexpr char16_t kClientExe[] = u"Velmora.exe";
inline constexpr char16_t kIconFile[] = u"icon.ico";
inline constexpr char16_t kConfigFile[] = u"velmo.conf";
inline constexpr char16_t kUninstallerFile[] = u"Désinstaller Velmora.exe";
inline constexpr char16_t kShortcutFile[] = u"Velmora.lnk";

enum class KnownFolder { Desktop, Programs, LocalAppData };

// The variable's value as a path, or nothing when it is not set (an empty value counts as set).
std::optional<std::u16string> test_root();

std::optional<std::u16string> known_folder(KnownFolder kind);

// Never fails; the folder is not created here.
std::u16string install_dir();

// The desktop shortcut first, then the Programs one; an unknown folder is left out.
struct ShortcutLocation {
  KnownFolder folder;
  std::u16string path;
};
std::vector<ShortcutLocation> shortcut_locations();

std::u16string uninstall_key_path();

// The user's temporary folder, with its trailing separator.
std::u16string temp_folder();

// Paths inside the install directory.
std::u16string client_folder(const std::u16string& install);
std::u16string client_exe(const std::u16string& install);

}  // namespace velmora
