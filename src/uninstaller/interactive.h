// The uninstaller's window and its worker.
#pragma once

#include <memory>
#include <string>

#include "ui/host_event.h"
#include "uninstaller/self_relocation.h"

namespace velmora {

// Shows the uninstall page; ends the process, status 0. The program file may still lie in the
// install directory when its temporary copy could not be made or started.
int run_interactive_uninstaller(const std::u16string& install, std::shared_ptr<ProgramFile> program);

// Runs the removal on its own thread, then tells the page how it ended.
void uninstall_worker(ProgramFile& program, HostProxy proxy);

}  // namespace velmora
