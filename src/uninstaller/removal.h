// The removal procedure: the install tree, both shortcuts and the registration.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/install_layout.h"
#include "base/progress.h"
#include "base/result.h"

namespace velmora {

// Depth first, links not followed: a link or junction is listed, never descended into.
// Paths come in their exact form, names as the listing returned them.
void collect_install_files(const std::u16string& dir, std::vector<std::u16string>& files);

// Runs the whole removal while holding the run lock; reports progress through the sink.
// prepare runs under the lock once no client runs, before anything is deleted. The client
// folder goes aside in one rename first, so a file Windows will not let go of stops the
// removal before anything is deleted; the installed uninstaller and the registration go
// last, so that while anything is left the registered commands can finish the work.
Status remove_installation(const InstallLayout& layout, const ProgressSink& progress,
                           const std::function<void()>& prepare = nullptr);

}  // namespace velmora
