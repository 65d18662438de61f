// Velmora-Setup: installs or updates the client for the current user, silently with
// "--silencieux" (and "--sans-bureau"), or through the installer window.
#include <algorithm>

#include "base/texts.h"
#include "integration/win.h"
#include "setup/installation.h"
#include "setup/interactive.h"
#include "ui/program.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using namespace velmora;
  Program setup;
  setup.title = texts::kSetupTitle;
  setup.procedure = [](const InstallLayout& layout, const ProgressSink& progress, const StartOptions& options) {
    return run_installation(layout, progress, options.desktop_shortcut);
  };
  setup.silent_options = [](const std::vector<std::u16string>& args) {
    return StartOptions{std::find(args.begin(), args.end(), u"--sans-bureau") == args.end()};
  };
  setup.page_values = setup_page_values;
  setup.launch_client = launch_client;
  return run_program(setup);
}
