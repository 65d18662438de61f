#include "setup/interactive.h"

#include "integration/file_ops.h"
#include "integration/install_layout.h"
#include "integration/shell.h"
#include "integration/text.h"
#include "setup/installation.h"
#include "ui/escape.h"
#include "ui/host.h"
#include "ui/page.h"

namespace velmora {

void install_worker(HostProxy proxy, bool desktop_shortcut) {
  const Status result = run_installation(proxy, desktop_shortcut);
  send_script(proxy, result.ok() ? std::string("done()")
                                 : "failed(" + quote_for_script(result.error()) + ")");
}

void launch_client() {
  const std::u16string install = install_dir();
  (void)shell_open(client_exe(install), u"", client_folder(install));
}

int run_interactive_setup() {
  const std::u16string install = install_dir();
  // Anything at the client's path, even a folder, means an installation is there.
  const bool update = path_exists(client_exe(install));
  const std::string page = fill_page(install_page_values(update, utf16_to_utf8(install)));
  HostHooks hooks;
  hooks.worker = install_worker;
  hooks.launch_client = launch_client;
  const std::string failure = run_host("Installation d'Velmora", page, hooks);
  show_error(failure);
  return 0;
}

}  // namespace velmora
