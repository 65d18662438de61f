// The payload archive and the uninstaller image, linked into the setup as constant data.
#pragma once

#include <cstdint>
#include <span>

namespace velmora {

std::span<const std::uint8_t> embedded_payload();
std::span<const std::uint8_t> embedded_uninstaller();

}  // namespace velmora
