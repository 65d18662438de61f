// The removal procedure: the install tree, both shortcuts and the registration.
#pragma once

#include <string>
#include <vector>

#include "integration/result.h"
#include "ui/host_event.h"

namespace velmora {

// Depth first, links not followed: a link or junction is listed, never descended into.
void collect_install_files(const std::u16string& dir, std::vector<std::u16string>& files);

// Posts progress scripts through the proxy; fails only while a file resists.
Status remove_installation(const HostProxy& proxy);

}  // namespace velmora
