/*
 * Maps the page's three window words to their events and reads a start message's flag: "start:1"
 * gives true, "start:" or "start:0" false, any other text nothing.
 */
#include "ui/page_message.h"

namespace velmora {

HostEvent event_for_page_message(std::string_view text) {
  using Kind = HostEvent::Kind;
  if (text == "drag") return {Kind::Drag, {}};
  if (text == "minimize") return {Kind::Minimize, {}};
  if (text == "close") return {Kind::Close, {}};
  return HostEvent::page_message(std::string(text));
}

std::optional<bool> start_request(std::string_view message) {
  if (!message.starts_with("start:")) return std::nullopt;
  return message == "start:1";
}

}  // namespace velmora
