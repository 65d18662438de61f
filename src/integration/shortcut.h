// Writes a shortcut file byte by byte; the shell only supplies the target's item ID list.
#pragma once

#include <cstdint>
#include <string>

namespace velmora {

// Returns 0 or the system's error code.
std::uint32_t write_shortcut(const std::u16string& link, const std::u16string& target,
                             const std::u16string& working_dir, const std::u16string& icon,
                             const std::string& description);

}  // namespace velmora
