// The uninstaller's page values: pure, so that the page tests fill the page it shows.
#pragma once

#include <string>

#include "ui/page.h"

namespace velmora {

// The uninstall page: the install-only texts stay empty.
PageValues uninstall_page_values(std::string install_dir);

}  // namespace velmora
