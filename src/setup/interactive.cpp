/*
 * Supplies the setup page's values, chosen by whether anything exists at the client's path, and
 * opens the installed client through the shell.
 */
#include "setup/interactive.h"

#include "base/text.h"
#include "integration/file_ops.h"
#include "integration/shell.h"

namespace velmora {

PageValues setup_page_values(const InstallLayout& layout) {
  return install_page_values(path_exists(layout.client_exe()), utf16_to_utf8(layout.install));
}

void launch_client(const InstallLayout& layout) {
  (void)shell_open(layout.client_exe(), u"", layout.client_folder());
}

}  // namespace velmora
