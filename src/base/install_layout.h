// Where the client lives and the shell folders around it, worked out once when a run starts
// and passed down to everything that touches the disk or the registry.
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

struct ShortcutLocation {
  KnownFolder folder;
  std::u16string path;
};

// What the system says about the user's folders, read once. test_root is the test hook: when
// the variable VELMORA_TEST_ROOT is set (an empty value counts as set), every location moves
// below it and the registration goes to a test key, so that tests never touch the user's own.
struct SystemFolders {
  std::optional<std::u16string> test_root;
  std::optional<std::u16string> desktop, programs, local_app_data;  // from the shell
  std::optional<std::u16string> local_app_data_variable;            // LOCALAPPDATA
  std::u16string temp;
};

struct InstallLayout {
  std::u16string install;                   // the install directory; not created here
  std::vector<ShortcutLocation> shortcuts;  // the Desktop one first; an unknown folder is left out
  std::u16string uninstall_key;             // under HKEY_CURRENT_USER

  std::u16string client_folder() const;
  std::u16string client_exe() const;
  std::u16string icon() const;
  std::u16string config_file() const;
  std::u16string uninstaller() const;
};

// Pure: the layout for those folders.
InstallLayout make_install_layout(const SystemFolders& folders);

// Reads the environment and asks the shell (the shell only outside test mode).
InstallLayout current_install_layout();

}  // namespace velmora
