// velmora-desinstaller: removes the client, its shortcuts and its registration, silently
// with "--silencieux", or through the uninstaller window.
#include <algorithm>
#include <memory>

#include "integration/dll_search.h"
#include "integration/install_layout.h"
#include "integration/shell.h"
#include "integration/win.h"
#include "uninstaller/interactive.h"
#include "uninstaller/self_relocation.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  velmora::restrict_dll_search();
  const std::u16string install = velmora::install_dir();
  const std::vector<std::u16string> args = velmora::command_line_arguments();
  auto program = std::make_shared<velmora::ProgramFile>(velmora::program_path());
  if (std::find(args.begin(), args.end(), u"--silencieux") == args.end()) {
    // Windows will not delete a running program: run from a copy outside the folder.
    if (velmora::hand_over_to_temporary_copy(install)) return 0;
    return velmora::run_interactive_uninstaller(install, program);
  }
  const velmora::Status result = program->remove_installation_from_here(install, velmora::silent_proxy());
  if (result.ok()) return 0;
  velmora::write_error_line(result.error());
  return 1;
}
