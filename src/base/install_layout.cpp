#include "base/install_layout.h"

#include "base/path_rules.h"
#include "base/text.h"

namespace velmora {

std::u16string InstallLayout::client_folder() const { return join_path(install, kClientFolder); }
std::u16string InstallLayout::client_exe() const { return join_path(client_folder(), kClientExe); }
std::u16string InstallLayout::icon() const { return join_path(install, kIconFile); }
std::u16string InstallLayout::config_file() const { return join_path(install, kConfigFile); }
std::u16string InstallLayout::uninstaller() const { return join_path(install, kUninstallerFile); }

InstallLayout make_install_layout(const SystemFolders& folders) {
  std::optional<std::u16string> desktop = folders.desktop, programs = folders.programs,
                                local = folders.local_app_data;
  if (folders.test_root) {
    desktop = join_path(*folders.test_root, u"Bureau");
    programs = join_path(*folders.test_root, u"Programmes");
    local = join_path(*folders.test_root, u"Local");
  }
  InstallLayout layout;
  layout.install = join_path(install_base(local, folders.local_app_data_variable, folders.temp), kProductFolder);
  if (desktop) layout.shortcuts.push_back({KnownFolder::Desktop, join_path(*desktop, kShortcutFile)});
  if (programs) layout.shortcuts.push_back({KnownFolder::Programs, join_path(*programs, kShortcutFile)});
  layout.uninstall_key = folders.test_root ? u"Software\\Velmora-Essai\\Velmora"
                                           : u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmora";
  return layout;
}

}  // namespace velmora
