// Where the client lives and the shell folders around it, worked out once when a run starts
// and passed down to everything that touches the disk or the registry.
#pragma once

#include <optional>
#include <string>
#include <string_view>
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

  // Work names inside the install directory. The tag (this run's process ID) keeps a run's
  // names apart from what an earlier run may have left. An update writes the new client
  // under the staging name and switches in two renames: the client folder to the aside name,
  // the staging folder to the client folder. A removal sets the client folder aside under
  // its own name before deleting it, so that nothing takes it for a client to bring back.
  std::u16string staging_folder(std::u16string_view tag) const;
  std::u16string aside_folder(std::u16string_view tag) const;
  std::u16string removal_aside_folder(std::u16string_view tag) const;
  // A file written beside its target before it replaces it in one rename.
  static std::u16string beside(const std::u16string& target, std::u16string_view tag);
  // Where a file that a running program holds (an uninstaller waiting for its turn) goes so
  // that the new one can take its name.
  static std::u16string set_aside(const std::u16string& target, std::u16string_view tag);
};

// The kinds of work names: written beside the target (staging), the target set aside by an
// update (aside), the client folder set aside by a removal.
inline constexpr char16_t kStagingKind[] = u"nouveau";
inline constexpr char16_t kAsideKind[] = u"ancien";
inline constexpr char16_t kRemovalAsideKind[] = u"supprime";

// Whether a name in the install directory is one of those work names, left by a run that
// was cut off or could not delete it (older runs' "electron.ancien" names included).
bool is_work_name(std::u16string_view name);
// The tag a work name carries, or nothing (also for the tagless older names).
std::optional<std::u16string> work_name_tag(std::u16string_view name);
// The tag of a work name of the given kind (kStagingKind, kAsideKind, kRemovalAsideKind)
// given to the client folder, or nothing.
std::optional<std::u16string> work_folder_tag(std::u16string_view name, std::u16string_view kind);

// The interactive uninstaller's copy in the temporary folder, and the names other copies
// take while a running one holds it.
inline constexpr char16_t kUninstallerCopy[] = u"velmora-desinstallation.exe";
bool is_uninstaller_copy_name(std::u16string_view name);
std::u16string uninstaller_copy_name(std::u16string_view tag);

// Pure: the layout for those folders.
InstallLayout make_install_layout(const SystemFolders& folders);

}  // namespace velmora
