// What the setup writes about the product.
#pragma once

#include <string_view>

// kWebAddress (and its build-time macro VELMORA_WEB_ADDRESS) is shared with the page's fill.
#include "ui/web_address.h"

namespace velmora {

// The registration's names and version; the build's package manifest reads them from here.
inline constexpr std::string_view kDisplayName = "Velmora";
inline constexpr std::string_view kPublisher = "Velmora";
inline constexpr std::string_view kDisplayVersion = "2026.12.8";

}  // namespace velmora
