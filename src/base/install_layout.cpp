/*
 * Derives the install paths and the names of work files and folders. Accessors join fixed names
 * onto install; work folders are "electron.<kind>-<tag>" inside it, work files
 * "<target>.<kind>-<tag>", a tag being digits and hyphens. The parsers undo those forms, matching
 * the folder prefix without regard to case, and make_install_layout settles the install directory
 * and shortcut paths once, in full form.
 */
#include "base/install_layout.h"

#include "base/path_rules.h"
#include "base/text.h"

namespace velmora {

std::u16string InstallLayout::client_folder() const { return join_path(install, kClientFolder); }
std::u16string InstallLayout::client_exe() const { return join_path(client_folder(), kClientExe); }
std::u16string InstallLayout::icon() const { return join_path(install, kIconFile); }
std::u16string InstallLayout::config_file() const { return join_path(install, kConfigFile); }
std::u16string InstallLayout::uninstaller() const { return join_path(install, kUninstallerFile); }

namespace {

constexpr std::u16string_view kStaging = kStagingKind;
constexpr std::u16string_view kAside = kAsideKind;
constexpr std::u16string_view kRemovalAside = kRemovalAsideKind;

// An empty tag yields the bare prefix, such as "electron.ancien-", which the parsers match
// against.
std::u16string work_name(std::u16string_view kind, std::u16string_view tag) {
  std::u16string name = kClientFolder;
  return name.append(u".").append(kind).append(u"-").append(tag);
}

// "1234" and "12-3" are tags; "" and "12a" are not.
bool is_tag(std::u16string_view s) {
  if (s.empty()) return false;
  for (char16_t c : s) {
    if (!((c >= u'0' && c <= u'9') || c == u'-')) return false;
  }
  return true;
}

}  // namespace

std::u16string InstallLayout::staging_folder(std::u16string_view tag) const {
  return join_path(install, work_name(kStaging, tag));
}
std::u16string InstallLayout::aside_folder(std::u16string_view tag) const {
  return join_path(install, work_name(kAside, tag));
}
std::u16string InstallLayout::removal_aside_folder(std::u16string_view tag) const {
  return join_path(install, work_name(kRemovalAside, tag));
}
// target is used as given: "C:\X\velmo.conf" with tag "42" gives "C:\X\velmo.conf.nouveau-42".
std::u16string InstallLayout::beside(const std::u16string& target, std::u16string_view tag) {
  return target + u"." + std::u16string(kStaging) + u"-" + std::u16string(tag);
}

std::u16string InstallLayout::set_aside(const std::u16string& target, std::u16string_view tag) {
  return target + u"." + std::u16string(kAside) + u"-" + std::u16string(tag);
}

std::optional<std::u16string> work_folder_tag(std::u16string_view name, std::u16string_view kind) {
  const std::u16string prefix = work_name(kind, u"");
  // A tag must follow the prefix: "ELECTRON.nouveau-77" gives "77", while "electron.nouveau-"
  // alone gives nothing.
  if (name.size() <= prefix.size() || !same_file_name(name.substr(0, prefix.size()), prefix))
    return std::nullopt;
  const std::u16string_view tag = name.substr(prefix.size());
  if (!is_tag(tag)) return std::nullopt;
  return std::u16string(tag);
}

std::optional<std::u16string> work_name_tag(std::u16string_view name) {
  for (std::u16string_view kind : {kStaging, kAside, kRemovalAside}) {
    if (auto tag = work_folder_tag(name, kind)) return tag;
  }
  // A file written beside its target or set aside: "<name>.nouveau-<tag>", "<name>.ancien-<tag>".
  for (std::u16string_view kind : {kStaging, kAside}) {
    const std::u16string marker = u"." + std::u16string(kind) + u"-";
    // rfind takes the last marker, so "a.nouveau-1.nouveau-2" gives "2"; at > 0 requires a name
    // before it, and the marker must match in case.
    const std::size_t at = name.rfind(marker);
    if (at != std::u16string_view::npos && at > 0 && is_tag(name.substr(at + marker.size())))
      return std::u16string(name.substr(at + marker.size()));
  }
  return std::nullopt;
}

bool is_work_name(std::u16string_view name) {
  // The prefix without its trailing '-' is the tagless "electron.ancien", matched as a whole name.
  const std::u16string legacy = work_name(kAside, u"");
  return same_file_name(name, std::u16string_view(legacy).substr(0, legacy.size() - 1)) ||
         work_name_tag(name).has_value();
}

bool is_uninstaller_copy_name(std::u16string_view name) {
  constexpr std::u16string_view copy = kUninstallerCopy;
  constexpr std::u16string_view stem = copy.substr(0, copy.size() - 4),
                                ext = copy.substr(copy.size() - 4);
  // The size check keeps stem and extension from overlapping; the middle is then empty for the
  // copy itself, or "-931" for "velmora-desinstallation-931.exe".
  if (name.size() < copy.size() || !same_file_name(name.substr(0, stem.size()), stem) ||
      !same_file_name(name.substr(name.size() - ext.size()), ext)) {
    return false;
  }
  const std::u16string_view middle = name.substr(stem.size(), name.size() - copy.size());
  return middle.empty() || (middle[0] == u'-' && is_tag(middle.substr(1)));
}

std::u16string uninstaller_copy_name(std::u16string_view tag) {
  constexpr std::u16string_view copy = kUninstallerCopy;
  std::u16string name(copy.substr(0, copy.size() - 4));
  return name.append(u"-").append(tag).append(copy.substr(copy.size() - 4));
}

InstallLayout make_install_layout(const SystemFolders& folders) {
  std::optional<std::u16string> desktop = folders.desktop, programs = folders.programs,
                                local = folders.local_app_data;
  // Under test_root the local folder is always set, so install_base never falls back to the
  // variable or temp.
  if (folders.test_root) {
    desktop = join_path(*folders.test_root, u"Bureau");
    programs = join_path(*folders.test_root, u"Programmes");
    local = join_path(*folders.test_root, u"Local");
  }
  InstallLayout layout;
  // One spelling of each folder, whatever the environment or the shell gave: the run lock,
  // the inside test, the registration and the page all see the same text.
  layout.install = full_form(join_path(
      install_base(local, folders.local_app_data_variable, folders.temp), kProductFolder));
  // Desktop is pushed before Programs, giving the order shortcuts promises.
  if (desktop)
    layout.shortcuts.push_back(
        {KnownFolder::Desktop, full_form(join_path(*desktop, kShortcutFile))});
  if (programs) {
    layout.shortcuts.push_back(
        {KnownFolder::Programs, full_form(join_path(*programs, kShortcutFile))});
  }
  layout.uninstall_key = folders.test_root
                             ? u"Software\\Velmora-Essai\\Velmora"
                             : u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmora";
  return layout;
}

}  // namespace velmora
