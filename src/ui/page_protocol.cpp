/*
 * Turns the page's message words into host events and builds the script calls the native side
 * evaluates in the page.
 */
#include "ui/page_protocol.h"

#include <cstdio>

#include "ui/escape.h"

namespace velmora {

std::optional<HostEvent> event_for_page_message(std::string_view text) {
  using Kind = HostEvent::Kind;
  if (text == "drag") return HostEvent::of(Kind::Drag);
  if (text == "minimize") return HostEvent::of(Kind::Minimize);
  if (text == "close") return HostEvent::of(Kind::Close);
  if (text == "launch") return HostEvent::of(Kind::Launch);
  if (text.starts_with("start:"))
    return HostEvent::start(StartOptions{.desktop_shortcut = text == "start:1"});
  return std::nullopt;
}

std::string progress_script(double fraction) {
  char digits[64];
  // Fixed point with four decimals: 0.5 gives "progress(0.5000)", 0.123456 gives
  // "progress(0.1235)".
  std::snprintf(digits, sizeof digits, "%.4f", fraction);
  return std::string("progress(") + digits + ")";
}

std::string outcome_script(const Status& outcome) {
  // The error passes through quote_for_script, so a quote or newline in it cannot end the literal.
  return outcome.ok() ? std::string("done()") : "failed(" + quote_for_script(outcome.error()) + ")";
}

}  // namespace velmora
