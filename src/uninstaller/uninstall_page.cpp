/*
 * Fills the page values for uninstall mode with the web host and the given install folder, which
 * is moved in.
 */
#include "uninstaller/uninstall_page.h"

#include <utility>

#include "base/web_host.h"

namespace velmora {

PageValues uninstall_page_values(std::string install_dir) {
  PageValues values;
  values.mode = "uninstall";
  values.host = kWebHost;
  values.install_dir = std::move(install_dir);
  return values;
}

}  // namespace velmora
