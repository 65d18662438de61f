// What the setup's window adds to the installation: its page values and the client launch.
#pragma once

#include "base/install_layout.h"
#include "setup/setup_page.h"

namespace velmora {

// First installation or update texts: anything at the client's path, even a folder, means
// an installation is there.
PageValues setup_page_values(const InstallLayout& layout);

// Opens the installed client from its own folder; the result is not looked at.
void launch_client(const InstallLayout& layout);

}  // namespace velmora
