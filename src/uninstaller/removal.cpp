#include "uninstaller/removal.h"

#include "integration/file_ops.h"
#include "integration/install_layout.h"
#include "integration/install_lock.h"
#include "integration/registration.h"
#include "integration/text.h"
#include "integration/win.h"

namespace velmora {
namespace {

constexpr const char* kStillOpen =
    "Velmora est encore ouvert : ferme-le (et vérifie la zone de notification), puis réessaie.";
constexpr std::size_t kProgressEvery = 25;

}  // namespace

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

Status remove_installation(const HostProxy& proxy) {
  const std::u16string install = install_dir();
  auto lock = InstallLock::acquire(install);
  if (!lock.ok()) return Failure{lock.error()};

  std::vector<std::u16string> files;
  // An install folder that is itself a link is removed as a link; its target is not ours.
  if (entry_kind_at(install) == EntryKind::Folder) collect_install_files(install, files);

  if (is_running_image(client_exe(install))) return Failure{kStillOpen};

  const std::size_t divisor = files.empty() ? 1 : files.size();
  for (std::size_t i = 0; i < files.size(); ++i) {
    // A link to a folder is removed as a folder entry; its target is never touched.
    const std::uint32_t error =
        entry_kind_at(files[i]) == EntryKind::FolderLink ? remove_tree(files[i]) : delete_file(files[i]);
    if (error != 0 && path_exists(files[i])) return Failure{kStillOpen};
    if (i % kProgressEvery == 0) {
      send_script(proxy, progress_script(static_cast<double>(i) / static_cast<double>(divisor)));
    }
  }

  (void)remove_tree(install);
  for (const ShortcutLocation& location : shortcut_locations()) (void)delete_file(location.path);
  unregister_uninstall();
  return {};
}

}  // namespace velmora
