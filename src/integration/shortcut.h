// Writes a shortcut file byte by byte; the shell only supplies the target's item ID list.
#pragma once

#include <string>

#include "base/result.h"

namespace velmora {

// On failure the error is the system's, rendered as text.
Status write_shortcut(const std::u16string& link, const std::u16string& target,
                      const std::u16string& working_dir, const std::u16string& icon,
                      const std::string& description);

}  // namespace velmora
