// The setup's window: the installer page, the install worker and the client launch.
#pragma once

#include "ui/host_event.h"

namespace velmora {

// Shows the page for a first installation or an update; ends the process, status 0.
int run_interactive_setup();

// Runs the installation on its own thread, then tells the page how it ended.
void install_worker(HostProxy proxy, bool desktop_shortcut);

// Starts the installed client from its own folder; the result is not looked at.
void launch_client();

}  // namespace velmora
