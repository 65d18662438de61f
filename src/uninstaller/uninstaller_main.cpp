// velmora-desinstaller: removes the client, its shortcuts and its registration, silently
// with "--silencieux", or through the uninstaller window.
#include <memory>

#include "base/text.h"
#include "base/texts.h"
#include "integration/system.h"
#include "integration/win.h"
#include "program/program.h"
#include "uninstaller/self_relocation.h"
#include "uninstaller/uninstall_page.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using namespace velmora;
  auto program_file = std::make_shared<ProgramFile>(program_path());
  Program uninstaller;
  uninstaller.title = texts::kUninstallerTitle;
  uninstaller.procedure = [program_file](const InstallLayout& layout, const ProgressSink& progress,
                                         const StartOptions&) {
    return program_file->remove_installation_from_here(layout, progress);
  };
  uninstaller.page_values = [](const InstallLayout& layout) {
    return uninstall_page_values(utf16_to_utf8(layout.install));
  };
  // Windows will not delete a running program: from inside the folder, run from a copy.
  uninstaller.hand_over = [](const InstallLayout& layout) {
    return hand_over_to_temporary_copy(layout.install);
  };
  return run_program(uninstaller);
}
