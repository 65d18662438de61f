// What the setup writes about the product.
#pragma once

#include <string_view>

// kWebAddress (and its build-time macro VELMORA_WEB_ADDRESS) is shared with the page's fill.
#include "ui/web_address.h"

namespace velmora {

inline constexpr std::string_view kDisplayVersion = "2026.12.8";

}  // namespace velmora
