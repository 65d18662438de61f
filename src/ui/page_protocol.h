// Everything the page and the native side say to each other: the words the page posts, read
// into typed commands, and the three scripts the native side sends back.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "ui/host_event.h"

namespace velmora {

// "drag", "minimize" and "close" become their own events; any other text, the empty one
// included, is passed on as a PageMessage for the host to read with page_command.
HostEvent event_for_page_message(std::string_view text);

// A PageMessage read: "start:" with anything after it starts the work (the desktop shortcut
// only for exactly "start:1"), "launch" starts the client; anything else means nothing.
struct PageCommand {
  enum class Kind { Start, Launch, None };
  Kind kind = Kind::None;
  bool desktop = false;
};
PageCommand page_command(std::string_view message);

// "progress(" + the fraction with exactly four decimals + ")".
std::string progress_script(double fraction);

// "done()" on success, else "failed(" + the message as a script string literal + ")".
std::string outcome_script(const Status& outcome);

}  // namespace velmora
