// How the host reads the short texts that the page posts.
#pragma once

#include <optional>
#include <string_view>

#include "ui/host_event.h"

namespace velmora {

// "drag", "minimize" and "close" become their own events; any other text, the empty one
// included, is passed on as a PageMessage.
HostEvent event_for_page_message(std::string_view text);

// For a start message ("start:" and anything after it), the worker's desktop-shortcut flag:
// on only for exactly "start:1". Nothing for any other text.
std::optional<bool> start_request(std::string_view message);

}  // namespace velmora
