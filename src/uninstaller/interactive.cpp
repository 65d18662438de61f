/*
 * Builds the uninstall page from the install path and runs the host window, whose worker performs
 * the removal and then tells the page its outcome as a script call.
 */
#include "uninstaller/interactive.h"

#include "integration/install_layout.h"
#include "integration/shell.h"
#include "integration/text.h"
#include "ui/escape.h"
#include "ui/host.h"
#include "ui/page.h"

namespace velmora {

void uninstall_worker(ProgramFile& program, HostProxy proxy) {
  const Status result = program.remove_installation_from_here(install_dir(), proxy);
  // Success calls done(); failure calls failed() with the error quoted as a script string literal.
  send_script(proxy, result.ok() ? std::string("done()")
                                 : "failed(" + quote_for_script(result.error()) + ")");
}

int run_interactive_uninstaller(const std::u16string& install, std::shared_ptr<ProgramFile> program) {
  const std::string page = fill_page(uninstall_page_values(utf16_to_utf8(install)));
  HostHooks hooks;
  hooks.worker = [program](HostProxy proxy, bool) { uninstall_worker(*program, std::move(proxy)); };
  const std::string failure = run_host("Désinstallation d'Velmora", page, hooks);
  show_error(failure);
  return 0;
}

}  // namespace velmora
