#include "ui/page_message.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velmora {
namespace {

using Kind = HostEvent::Kind;

TEST(PageMessage, MapsTheThreeWindowMessagesAndPassesEverythingElseOn) {
  const struct {
    std::string text;
    Kind kind;
  } cases[] = {
      {"drag", Kind::Drag},           {"minimize", Kind::Minimize},  {"close", Kind::Close},
      {"launch", Kind::PageMessage},  {"start:1", Kind::PageMessage}, {"", Kind::PageMessage},
      {"Close", Kind::PageMessage},   {"drag ", Kind::PageMessage},  {"minimise", Kind::PageMessage},
      {std::string("close\0", 6), Kind::PageMessage},
  };
  for (const auto& c : cases) {
    const HostEvent event = event_for_page_message(c.text);
    EXPECT_EQ(event.kind, c.kind) << '"' << c.text << '"';
    EXPECT_EQ(event.text, c.kind == Kind::PageMessage ? c.text : "") << '"' << c.text << '"';
  }
}

TEST(PageMessage, OnlyExactlyStartOneAsksForTheDesktopShortcut) {
  const struct {
    std::string message;
    std::optional<bool> desktop;
  } cases[] = {
      {"start:1", true},    {"start:0", false}, {"start:", false},   {"start:12", false},
      {"start:10", false},  {"start: 1", false}, {"start:true", false}, {std::string("start:1\0", 8), false},
      {"start", std::nullopt}, {"START:1", std::nullopt}, {"Start:1", std::nullopt}, {"", std::nullopt},
      {" start:1", std::nullopt}, {"start;1", std::nullopt}, {"launch", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(start_request(c.message), c.desktop) << '"' << c.message << '"';
}

}  // namespace
}  // namespace velmora
