// The setup's page values: pure, so that the page tests fill the page the setup shows.
#pragma once

#include <string>

#include "ui/page.h"

namespace velmora {

// The texts of a first installation or of an update.
PageValues install_page_values(bool update, std::string install_dir);

}  // namespace velmora
