// What the setup writes about the product.
#pragma once

#include <string_view>

namespace velmora {

#ifndef VELMORA_WEB_ADDRESS
#define VELMORA_WEB_ADDRESS "https://velmora.world"
#endif

// The client reads its server from the first line of velmo.conf; the uninstall page names
// the same host.
inline constexpr std::string_view kWebAddress = VELMORA_WEB_ADDRESS;
inline constexpr std::string_view kDisplayVersion = "2026.12.8";

}  // namespace velmora
