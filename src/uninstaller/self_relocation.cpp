#include "uninstaller/self_relocation.h"

#include <string>

#include "base/path_rules.h"
#include "base/text.h"
#include "integration/file_ops.h"
#include "integration/install_lock.h"
#include "integration/leftovers.h"
#include "integration/shell.h"
#include "integration/system.h"
#include "integration/win.h"
#include "uninstaller/removal.h"

namespace velmora {
namespace {

// Whether the program file lies in the install directory, however either is spelled (another
// drive letter for the same folder, a short name, "..").
bool runs_from_inside(const std::u16string& program, const std::u16string& install) {
  return is_inside(final_path(program), final_path(install));
}

// Moves the running program's file out of the install tree: into the temporary folder under
// the usual copy name (replacing an earlier copy that no longer runs) or, while a running copy
// holds it, under this process's own; when the temporary folder cannot take it (another
// volume, no such folder), beside the install directory. Returns the new path.
std::optional<std::u16string> move_out(const std::u16string& program,
                                       const std::u16string& install) {
  std::vector<std::u16string> folders = {temp_folder()};
  if (auto parent = parent_folder(install)) folders.push_back(*parent);
  for (const std::u16string& folder : folders) {
    if (folder.empty() || runs_from_inside(folder, install)) continue;
    const std::u16string usual = join_path(folder, kUninstallerCopy);
    if (replace_file(program, usual) == 0) return usual;
    const std::u16string own = join_path(folder, uninstaller_copy_name(process_tag()));
    if (replace_file(program, own) == 0) return own;
  }
  return std::nullopt;
}

}  // namespace

bool hand_over_to_temporary_copy(const std::u16string& install) {
  const auto program = program_path();
  if (!program || !runs_from_inside(*program, install)) return false;
  // Under the run lock, so that no other run tidies the copy away before it starts.
  std::uint32_t lock_error = 0;
  const auto lock = InstallLock::acquire(install, lock_error);
  if (!lock) return false;
  const std::u16string temp = temp_folder();
  // The usual name first; a copy still running under it keeps that file locked.
  for (const std::u16string& name :
       {std::u16string(kUninstallerCopy), uninstaller_copy_name(process_tag())}) {
    const std::u16string copy = join_path(temp, name);
    if (copy_file(*program, copy) == 0) return shell_open(copy, u"", temp);
  }
  return false;
}

ProgramFile::ProgramFile(std::optional<std::u16string> path) : path_(std::move(path)) {
  if (path_) identity_ = file_identity(*path_);
}

std::optional<std::u16string> ProgramFile::current_path(const InstallLayout& layout) const {
  if (!path_ || !identity_ || file_identity(*path_) == identity_) return path_;
  std::optional<std::u16string> found;
  const std::u16string install = exact_path(layout.install);
  (void)list_directory(install, [&](const DirEntry& entry) {
    const std::u16string path = join_path(install, entry.name);
    if (!found && is_work_name(entry.name) && file_identity(path) == identity_) found = path;
  });
  return found;
}

Status ProgramFile::remove_installation_from_here(const InstallLayout& layout,
                                                  const ProgressSink& progress) {
  std::lock_guard<std::mutex> hold(mutex_);
  std::optional<std::u16string> original;
  const auto move_out_keeping_a_copy = [&] {
    const auto own = current_path(layout);
    if (!own || !runs_from_inside(*own, layout.install)) return;
    // While this file is the installed uninstaller, a plain copy takes its name once the
    // running file has left it, so that the registered commands start an uninstaller whatever
    // moment this run is cut off at.
    const bool registered =
        identity_ ? file_identity(layout.uninstaller()) == identity_
                  : same_file_name(final_path(*own), final_path(layout.uninstaller()));
    const std::u16string copy = InstallLayout::beside(layout.uninstaller(), process_tag());
    const bool copied = registered && copy_file(*own, copy) == 0;
    auto moved = move_out(*own, layout.install);
    if (!moved) {
      if (copied) (void)delete_file(copy);
      return;
    }
    path_ = *moved;
    if (!registered) return;
    original = layout.uninstaller();
    if (copied && move_path(copy, *original) != 0) (void)delete_file(copy);
  };
  Status result = remove_installation(layout, progress, move_out_keeping_a_copy);
  // Without a copy in its place, the file itself goes back for a retry.
  if (!result.ok() && original && !path_exists(*original) && move_path(*path_, *original) == 0)
    path_ = *original;
  return result;
}

}  // namespace velmora
