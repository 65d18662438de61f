// The one entry shape of both programs: the option scan, the silent run with its exit status
// and standard-error text, and the interactive run with its window, page and workers.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/install_layout.h"
#include "base/progress.h"
#include "base/result.h"
#include "ui/host.h"
#include "ui/page.h"

namespace velmora {

struct Program {
  std::string_view title;
  // The program's work, run once in a silent run and once per start message in a window.
  std::function<Status(const InstallLayout&, const ProgressSink&, const StartOptions&)> procedure;
  // The options of a silent run, from the whole command line.
  std::function<StartOptions(const std::vector<std::u16string>& args)> silent_options;
  std::function<PageValues(const InstallLayout&)> page_values;
  // Before a window opens: true when another process takes over and this one should end.
  std::function<bool(const InstallLayout&)> hand_over;
  // On the page's "launch"; absent, "launch" is ignored.
  std::function<void(const InstallLayout&)> launch_client;
};

// The process's exit status: 0, or 1 for a failed silent run. Does not return while the
// window is up: the host ends the process itself.
int run_program(const Program& program);

}  // namespace velmora
