#include "uninstaller/removal.h"

#include "base/text.h"
#include "base/texts.h"
#include "integration/file_ops.h"
#include "integration/install_lock.h"
#include "integration/registration.h"

namespace velmora {

void collect_install_files(const std::u16string& dir, std::vector<std::u16string>& files) {
  (void)list_directory(dir, [&](const DirEntry& entry) {
    const std::u16string path = join_path(dir, entry.name);
    if (entry_kind(entry.attributes, entry.reparse_tag) == EntryKind::Folder) {
      collect_install_files(path, files);
    } else {
      files.push_back(path);
    }
  });
}

Status remove_installation(const InstallLayout& layout, const ProgressSink& progress) {
  const std::u16string& install = layout.install;
  auto lock = InstallLock::acquire(install);
  if (!lock.ok()) return Failure{lock.error()};

  std::vector<std::u16string> files;
  // An install folder that is itself a link is removed as a link; its target is not ours.
  if (entry_kind_at(install) == EntryKind::Folder) collect_install_files(install, files);

  if (is_running_image(layout.client_exe())) return Failure{std::string(texts::kStillOpen)};

  for (std::size_t i = 0; i < files.size(); ++i) {
    // A link to a folder is removed as a folder entry; its target is never touched.
    const std::uint32_t error =
        entry_kind_at(files[i]) == EntryKind::FolderLink ? remove_tree(files[i]) : delete_file(files[i]);
    if (error != 0 && path_exists(files[i])) return Failure{std::string(texts::kStillOpen)};
    removal_progress(i, files.size(), progress);
  }

  (void)remove_tree(install);
  for (const ShortcutLocation& location : layout.shortcuts) (void)delete_file(location.path);
  unregister_uninstall(layout.uninstall_key);
  return {};
}

}  // namespace velmora
