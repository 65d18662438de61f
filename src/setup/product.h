// What the setup writes about the product.
#pragma once

#include <string_view>

namespace velmora {

#ifndef VELMORA_WEB_ADDRESS
#define VELMORA_WEB_ADDRESS "https://velmora.chat/"
#endif

// The client reads its server from the first line of velmo.conf.
inline constexpr std::string_view kWebAddress = VELMORA_WEB_ADDRESS;
inline constexpr std::string_view kDisplayVersion = "2026.12.8";
inline constexpr std::string_view kShortcutDescription = "Velmora : serveurs, vocal, salon 3D et aventure";

}  // namespace velmora
