/*
 * Repairs and tidies what cut-off runs leave in the install directory, the shortcut folders, the
 * temporary folder and the folder above the install directory. Every listing goes through
 * names_in, which gives an empty list when a folder cannot be read, so a missing folder just means
 * nothing to do. Each rename and delete here either has its result ignored or only uses it to stop
 * a search early.
 */
#include "integration/leftovers.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/path_rules.h"
#include "base/text.h"
#include "integration/file_ops.h"
#include "integration/system.h"
#include "integration/win.h"

namespace velmora {
namespace {

std::vector<std::u16string> names_in(const std::u16string& dir) {
  std::vector<std::u16string> names;
  (void)list_directory(dir, [&](const DirEntry& entry) { names.push_back(entry.name); });
  return names;
}

}  // namespace

void finish_interrupted_switch(const InstallLayout& layout) {
  // An uninstaller cut off between moving its running file out and putting its plain copy in.
  if (!entry_kind_at(layout.uninstaller())) {
    // Listed in the exact form so that a work name ending in a dot or a space can still be moved.
    const std::u16string install = exact_path(layout.install);
    const std::u16string prefix = InstallLayout::beside(kUninstallerFile, u"");
    for (const std::u16string& name : names_in(install)) {
      if (name.starts_with(prefix) && is_work_name(name) &&
          move_path(join_path(install, name), layout.uninstaller()) == 0) {
        // The first work copy that moves in ends the search; any others are left for
        // remove_leftovers.
        break;
      }
    }
  }
  if (entry_kind_at(layout.client_folder())) return;
  for (const std::u16string& name : names_in(layout.install)) {
    // Only aside folders are looked at; the staging folder of the same tag is the one moved into
    // place.
    const auto tag = work_folder_tag(name, kAsideKind);
    if (!tag) continue;
    const std::u16string staged = layout.staging_folder(*tag);
    if (entry_kind_at(staged) == EntryKind::Folder &&
        move_path(staged, layout.client_folder()) == 0)
      return;
  }
}

void remove_leftovers(const InstallLayout& layout) {
  const std::u16string install = exact_path(layout.install);
  for (const std::u16string& name : names_in(install)) {
    if (is_work_name(name)) (void)remove_tree(join_path(install, name));
  }
  // A shortcut written beside its place by a run that was cut off.
  for (const ShortcutLocation& location : layout.shortcuts) {
    if (auto folder = parent_folder(location.path)) {
      const std::u16string exact = exact_path(*folder);
      const std::u16string prefix = std::u16string(kShortcutFile) + u".";
      for (const std::u16string& name : names_in(exact)) {
        if (name.starts_with(prefix) && is_work_name(name))
          (void)delete_file(join_path(exact, name));
      }
    }
  }
  // A copy that runs cannot be deleted: the attempt is the test.
  std::vector<std::u16string> folders = {temp_folder()};
  if (auto parent = parent_folder(layout.install)) folders.push_back(*parent);
  for (const std::u16string& folder : folders) {
    // temp_folder gives an empty string when the system cannot report it, and that entry is
    // skipped.
    if (folder.empty()) continue;
    const std::u16string exact = exact_path(folder);
    for (const std::u16string& name : names_in(exact)) {
      if (is_uninstaller_copy_name(name)) (void)delete_file(join_path(exact, name));
    }
  }
}

std::u16string fresh_tag(const InstallLayout& layout) {
  const std::u16string pid = process_tag();
  std::vector<std::u16string> tags;
  for (const std::u16string& name : names_in(exact_path(layout.install))) {
    if (auto tag = work_name_tag(name)) tags.push_back(std::move(*tag));
  }
  const auto taken = [&](const std::u16string& tag) {
    return std::find(tags.begin(), tags.end(), tag) != tags.end();
  };
  // Ends because the leftover tags are finite: with pid 4120 and leftovers tagged 4120 and 4120-1,
  // the result is 4120-2.
  for (int n = 0;; ++n) {
    const std::u16string tag = n == 0 ? pid : pid + u"-" + utf8_to_utf16(std::to_string(n));
    if (!taken(tag)) return tag;
  }
}

}  // namespace velmora
