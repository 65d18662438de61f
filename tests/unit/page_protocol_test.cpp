#include "ui/page_protocol.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velmora {
namespace {

using Kind = HostEvent::Kind;

// Each message is read once into what it asks for; the exact words only.
TEST(PageMessage, ReadOnceIntoTypedEvents) {
  const struct {
    std::string text;
    std::optional<Kind> kind;
    bool desktop_shortcut;
  } cases[] = {
      {"drag", Kind::Drag, true},         {"minimize", Kind::Minimize, true},
      {"close", Kind::Close, true},       {"launch", Kind::Launch, true},
      {"start:1", Kind::Start, true},     {"start:0", Kind::Start, false},
      {"start:", Kind::Start, false},     {"start:12", Kind::Start, false},
      {"start:10", Kind::Start, false},   {"start: 1", Kind::Start, false},
      {"start:true", Kind::Start, false}, {std::string("start:1\0", 8), Kind::Start, false},
      {"start", std::nullopt, true},      {"START:1", std::nullopt, true},
      {"Start:1", std::nullopt, true},    {"", std::nullopt, true},
      {" start:1", std::nullopt, true},   {"start;1", std::nullopt, true},
      {"Launch", std::nullopt, true},     {"launch ", std::nullopt, true},
      {"Close", std::nullopt, true},      {"drag ", std::nullopt, true},
      {"minimise", std::nullopt, true},   {std::string("close\0", 6), std::nullopt, true},
  };
  for (const auto& c : cases) {
    const std::optional<HostEvent> event = event_for_page_message(c.text);
    ASSERT_EQ(event.has_value(), c.kind.has_value()) << '"' << c.text << '"';
    if (!event) continue;
    EXPECT_EQ(event->kind, *c.kind) << '"' << c.text << '"';
    EXPECT_EQ(event->text, "") << '"' << c.text << '"';
    if (event->kind == Kind::Start) {
      EXPECT_EQ(event->options.desktop_shortcut, c.desktop_shortcut) << '"' << c.text << '"';
    }
  }
}

TEST(PageScripts, ProgressHasExactlyFourDecimals) {
  EXPECT_EQ(progress_script(0.0), "progress(0.0000)");
  EXPECT_EQ(progress_script(0.25), "progress(0.2500)");
  EXPECT_EQ(progress_script(25.0 / 26.0), "progress(0.9615)");
  EXPECT_EQ(progress_script(1.0), "progress(1.0000)");
  EXPECT_EQ(progress_script(3.0), "progress(3.0000)");
}

TEST(PageScripts, OutcomeIsDoneOrFailedWithTheQuotedText) {
  EXPECT_EQ(outcome_script(Status{}), "done()");
  EXPECT_EQ(outcome_script(Failure{""}), "failed(\"\")");
  EXPECT_EQ(outcome_script(Failure{"Écriture impossible : C:\\a \"b\"\r\n"}),
            "failed(\"Écriture impossible : C:\\\\a \\\"b\\\"\\u000d\\n\")");
}

}  // namespace
}  // namespace velmora
