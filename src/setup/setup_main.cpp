// Velmora-Setup: installs or updates the client for the current user, silently with
// "--silencieux" (and "--sans-bureau"), or through the installer window.
#include <algorithm>

#include "integration/dll_search.h"
#include "integration/shell.h"
#include "integration/win.h"
#include "setup/installation.h"
#include "setup/interactive.h"

namespace {

bool has_argument(const std::vector<std::u16string>& args, std::u16string_view flag) {
  return std::find(args.begin(), args.end(), flag) != args.end();
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  velmora::restrict_dll_search();
  const std::vector<std::u16string> args = velmora::command_line_arguments();
  if (!has_argument(args, u"--silencieux")) return velmora::run_interactive_setup();

  const bool desktop = !has_argument(args, u"--sans-bureau");
  const velmora::Status result = velmora::run_installation(velmora::silent_proxy(), desktop);
  if (result.ok()) return 0;
  velmora::write_error_line(result.error());
  return 1;
}
