// What runs that were cut off or refused leave behind, tidied by every run of either program
// while it holds the run lock.
#pragma once

#include <optional>
#include <string>

#include "base/install_layout.h"

namespace velmora {

// An update cut off between the two renames of its switch leaves no client folder, the old
// client under its aside name and the whole new one under the staging name of the same tag:
// the switch is completed. A removal cut off between moving its running file out and renaming
// its plain copy in leaves no installed uninstaller: the copy takes its name. Anything else is
// left as it is.
void finish_interrupted_switch(const InstallLayout& layout);

// Removes the work folders and files of earlier runs from the install directory, and the
// uninstaller copies that no process runs from the temporary folder and from beside the
// install directory. What resists stays for a later run; nothing here fails.
void remove_leftovers(const InstallLayout& layout);

// A tag for this run's work names that no leftover uses: the process ID, with a counter when
// a leftover of an earlier process of the same ID could not be removed.
std::u16string fresh_tag(const InstallLayout& layout);

}  // namespace velmora
