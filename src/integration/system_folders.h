// The Win32 side of the install layout: the environment and the shell's known folders.
#pragma once

#include "base/install_layout.h"

namespace velmora {

// Reads the environment and asks the shell (the shell only outside test mode), in one
// spelling per folder.
InstallLayout current_install_layout();

}  // namespace velmora
