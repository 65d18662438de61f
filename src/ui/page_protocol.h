// Everything the page and the native side say to each other: the words the page posts, read
// into typed commands, and the three scripts the native side sends back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "ui/host_event.h"

namespace velmora {

// The page's message read once: "drag", "minimize", "close" and "launch" exactly; "start:"
// with anything after it starts the work, with the desktop shortcut only for exactly
// "start:1". Anything else means nothing.
std::optional<HostEvent> event_for_page_message(std::string_view text);

// "progress(" + the fraction with exactly four decimals + ")".
std::string progress_script(double fraction);

// "done()" on success, else "failed(" + the message as a script string literal + ")".
std::string outcome_script(const Status& outcome);

}  // namespace velmora
