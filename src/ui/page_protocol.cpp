#include "ui/page_protocol.h"

#include <cstdio>

#include "ui/escape.h"

namespace velmora {

HostEvent event_for_page_message(std::string_view text) {
  using Kind = HostEvent::Kind;
  if (text == "drag") return {Kind::Drag, {}};
  if (text == "minimize") return {Kind::Minimize, {}};
  if (text == "close") return {Kind::Close, {}};
  return HostEvent::page_message(std::string(text));
}

PageCommand page_command(std::string_view message) {
  if (message.starts_with("start:")) return {PageCommand::Kind::Start, message == "start:1"};
  if (message == "launch") return {PageCommand::Kind::Launch, false};
  return {};
}

std::string progress_script(double fraction) {
  char digits[64];
  std::snprintf(digits, sizeof digits, "%.4f", fraction);
  return std::string("progress(") + digits + ")";
}

std::string outcome_script(const Status& outcome) {
  return outcome.ok() ? std::string("done()") : "failed(" + quote_for_script(outcome.error()) + ")";
}

}  // namespace velmora
