// The installation procedure: the same routine for the silent and the interactive run.
#pragma once

#include "integration/result.h"
#include "ui/host_event.h"

namespace velmora {

// Posts only progress scripts through the proxy; returns success or one French sentence.
Status run_installation(const HostProxy& proxy, bool desktop_shortcut);

}  // namespace velmora
