// The removal procedure: the install tree, both shortcuts and the registration.
#pragma once

#include <string>
#include <vector>

#include "base/install_layout.h"
#include "base/progress.h"
#include "base/result.h"

namespace velmora {

// Depth first, links not followed: a link or junction is listed, never descended into.
void collect_install_files(const std::u16string& dir, std::vector<std::u16string>& files);

// Reports progress through the sink; fails only while a file resists.
Status remove_installation(const InstallLayout& layout, const ProgressSink& progress);

}  // namespace velmora
