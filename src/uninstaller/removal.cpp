#include "uninstaller/removal.h"

#include "base/path_rules.h"
#include "base/text.h"
#include "base/texts.h"
#include "integration/file_ops.h"
#include "integration/install_lock.h"
#include "integration/leftovers.h"
#include "integration/registration.h"
#include "integration/system.h"
#include "integration/win.h"

namespace velmora {
namespace {

// "Still open" only when another program holds the entry; any other refusal says what and why.
Failure refusal(const std::u16string& path, std::uint32_t error) {
  const bool held = entry_kind_at(path) == EntryKind::Folder ? file_in_use_below(path).has_value()
                                                             : file_in_use(path);
  if (is_in_use(error) || held) return Failure{std::string(texts::kStillOpen)};
  return Failure{
      texts::cannot_remove(utf16_to_utf8(without_extended_prefix(path)), os_error_text(error))};
}

}  // namespace

void collect_install_files(const std::u16string& dir, std::vector<std::u16string>& files) {
  const std::u16string exact = exact_path(dir);
  (void)list_directory(exact, [&](const DirEntry& entry) {
    const std::u16string path = join_path(exact, entry.name);
    if (entry_kind(entry.attributes, entry.reparse_tag) == EntryKind::Folder) {
      collect_install_files(path, files);
    } else {
      files.push_back(path);
    }
  });
}

Status remove_installation(const InstallLayout& layout, const ProgressSink& progress,
                           const std::function<void()>& prepare) {
  const std::u16string install = exact_path(layout.install);
  std::uint32_t lock_error = 0;
  const auto lock = InstallLock::acquire(layout.install, lock_error);
  if (!lock) return Failure{texts::cannot_wait_for_other_run(os_error_text(lock_error))};
  finish_interrupted_switch(layout);
  remove_leftovers(layout);

  if (is_running_image(layout.client_exe())) return Failure{std::string(texts::kStillOpen)};
  if (prepare) prepare();
  // An install folder that is itself a link is removed as a link; its target is not ours.
  const bool real_folder = entry_kind_at(install) == EntryKind::Folder;

  if (real_folder && entry_kind_at(layout.client_folder())) {
    const std::u16string aside = layout.removal_aside_folder(fresh_tag(layout));
    const std::uint32_t error = move_path(layout.client_folder(), aside);
    if (error != 0 && !is_not_found(error)) return refusal(layout.client_folder(), error);
  }
  // The client is gone from where the shortcuts point.
  for (const ShortcutLocation& location : layout.shortcuts) (void)delete_file(location.path);

  const std::u16string uninstaller = exact_path(layout.uninstaller());
  std::vector<std::u16string> files;
  if (real_folder) collect_install_files(install, files);
  // The installed uninstaller goes last but counts among the files, as the page expects.
  const std::size_t listed = files.size();
  std::erase_if(files, [&](const std::u16string& f) { return same_file_name(f, uninstaller); });

  for (std::size_t i = 0; i < files.size(); ++i) {
    // A link to a folder is removed as a folder entry; its target is never touched.
    const std::uint32_t error = entry_kind_at(files[i]) == EntryKind::FolderLink
                                    ? remove_tree(files[i])
                                    : delete_file(files[i]);
    if (error != 0 && entry_kind_at(files[i])) return refusal(files[i], error);
    removal_progress(i, listed, progress);
  }

  if (real_folder) {
    std::vector<std::u16string> folders;
    (void)list_directory(install, [&](const DirEntry& entry) {
      const std::u16string path = join_path(install, entry.name);
      if (!same_file_name(path, uninstaller)) folders.push_back(path);
    });
    for (const std::u16string& folder : folders) {
      const std::uint32_t error = remove_tree(folder);
      if (error != 0 && entry_kind_at(folder)) return refusal(folder, error);
    }
  }
  // An uninstaller that runs from its installed file keeps the registration that names it.
  if (real_folder && file_in_use(uninstaller)) return refusal(uninstaller, ERROR_SHARING_VIOLATION);
  // The registration goes before the file it names: a cut-off leaves a folder, never an
  // uninstall command that starts nothing.
  unregister_uninstall(layout.uninstall_key);
  if (const std::uint32_t error = real_folder ? delete_file(uninstaller) : 0;
      error != 0 && entry_kind_at(uninstaller)) {
    return refusal(uninstaller, error);
  }
  if (listed > files.size()) removal_progress(files.size(), listed, progress);
  if (const std::uint32_t error = remove_tree(install); error != 0 && entry_kind_at(install)) {
    return refusal(install, error);
  }
  return {};
}

}  // namespace velmora
