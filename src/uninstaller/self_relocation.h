// Windows will not delete a running program's file, so an uninstaller that runs from inside
// the install directory must get its file out of the tree before the tree can go.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "base/install_layout.h"
#include "base/progress.h"
#include "base/result.h"
#include "integration/file_ops.h"

namespace velmora {

// Started interactively from inside the install directory: copies the program to the
// temporary folder (under another free name when a running copy holds the usual one) and
// starts the copy. True when the copy runs and this process should end.
bool hand_over_to_temporary_copy(const std::u16string& install);

// Where the running program's file lies, for a removal that runs in place.
class ProgramFile {
 public:
  explicit ProgramFile(std::optional<std::u16string> path);

  // Runs the removal. While the file lies inside the install directory it is first renamed
  // out of the tree (a running program's file can be renamed), and moved back when the
  // removal fails, so that the registered uninstall command still works for a retry. When
  // the rename fails the removal runs in place all the same.
  Status remove_installation_from_here(const InstallLayout& layout, const ProgressSink& progress);

 private:
  // Where the file is now: an update may have renamed it aside while this run waited its turn.
  std::optional<std::u16string> current_path(const InstallLayout& layout) const;

  std::mutex mutex_;  // workers of one window run one after the other, but may overlap
  std::optional<std::u16string> path_;
  std::optional<FileIdentity> identity_;
};

}  // namespace velmora
