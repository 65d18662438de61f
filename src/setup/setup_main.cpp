// Velmora-Setup: installs or updates the client for the current user, silently with
// "--silencieux" (and "--sans-bureau"), or through the installer window.
#include "base/texts.h"
#include "integration/win.h"
#include "setup/installation.h"
#include "setup/interactive.h"
#include "program/program.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using namespace velmora;
  Program setup;
  setup.title = texts::kSetupTitle;
  setup.procedure = run_installation;
  setup.silent_options = [](const std::vector<std::u16string>& args) {
    return StartOptions{.desktop_shortcut = !has_option(args, kNoDesktopOption)};
  };
  setup.page_values = setup_page_values;
  setup.launch_client = launch_client;
  return run_program(setup);
}
