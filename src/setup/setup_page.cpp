/*
 * Picks the texts of a first installation or of an update from the flag, names the site with
 * kWebHost and puts the directory in the page's values.
 */
#include "setup/setup_page.h"

#include <utility>

#include "base/texts.h"
#include "base/web_host.h"

namespace velmora {

PageValues install_page_values(bool update, std::string install_dir) {
  PageValues values;
  values.mode = "install";
  values.kicker = update ? texts::kUpdateKicker : texts::kWelcomeKicker;
  values.title = update ? texts::kUpdateTitle : texts::kWelcomeTitle;
  values.action = update ? texts::kUpdateAction : texts::kWelcomeAction;
  values.host = kWebHost;
  values.install_dir = std::move(install_dir);
  return values;
}

}  // namespace velmora
