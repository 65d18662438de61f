// The uninstaller's window, the self-copy that lets it delete its own folder, and its worker.
#pragma once

#include <string>

#include "ui/host_event.h"

namespace velmora {

// Started from inside the install directory: copies the program to the temporary folder
// and starts the copy. True when the copy runs and this process should end.
bool hand_over_to_temporary_copy(const std::u16string& install);

// Shows the uninstall page; ends the process, status 0.
int run_interactive_uninstaller(const std::u16string& install);

// Runs the removal on its own thread, then tells the page how it ended. The flag is unused.
void uninstall_worker(HostProxy proxy, bool desktop_shortcut);

}  // namespace velmora
