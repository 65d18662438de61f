// The native side of the user interface: one frameless window covered by a web view showing
// the page, and the event loop that acts on the page's messages and the workers' scripts.
#pragma once

#include <functional>
#include <string>

#include "base/result.h"
#include "base/start_options.h"
#include "ui/host_event.h"

namespace velmora {

struct HostHooks {
  // On a new thread for each start message, with its own proxy.
  std::function<void(HostProxy proxy, StartOptions options)> worker;
  // On the main thread for "launch"; the program then ends. Absent: "launch" is ignored.
  std::function<void()> launch_client;
};

// Main thread only. Never returns once the window is up: the process ends from inside the
// loop with status 0. Fails, with its French text, when the window or the web view cannot be
// created.
Status run_host(const std::string& title, const std::string& page, const HostHooks& hooks);

}  // namespace velmora
